# Sourced by the check scripts: check DESCRIPTION COMMAND... runs the command and counts it as
# passed or failed; checks_done LABEL prints the counts and fails when any check did.
passed=0
failed=0
check() {
    local what=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
        echo "ok      $what"
    else
        failed=$((failed + 1))
        echo "FAILED  $what"
    fi
}
checks_done() {
    echo "$1: ${passed} passed, ${failed} failed"
    ((failed == 0))
}
