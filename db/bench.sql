-- A thousand subscribers for the benchmark: bench1..bench1000, password pw, a balance that
-- keeps every call an hour long.
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE I INTEGER = 1;
BEGIN
    WHILE (I <= 1000) DO BEGIN
        INSERT INTO SUBSCRIBERS (ID, LOGIN, PASSWD, BALANCE, BLOCKED, TARIFF_ID)
        VALUES (1000 + :I, 'bench' || :I, 'pw', 100000.00, 0, 1);
        I = I + 1;
    END
END^
SET TERM ; ^
COMMIT;
