-- Twenty thousand subscribers for the benchmark, a small operator's: bench1..bench20000, password
-- pw, a balance that keeps every call an hour long. The benchmark attempts thousands of calls a
-- second and starts none of them; over a thousand subscribers that left each with a hundred
-- admissions pending at once, which no real subscriber has, and every admission sums them.
SET TERM ^ ;
EXECUTE BLOCK AS
DECLARE VARIABLE I INTEGER = 1;
BEGIN
    WHILE (I <= 20000) DO BEGIN
        INSERT INTO SUBSCRIBERS (ID, LOGIN, PASSWD, BALANCE, BLOCKED, TARIFF_ID)
        VALUES (1000 + :I, 'bench' || :I, 'pw', 100000.00, 0, 1);
        I = I + 1;
    END
END^
SET TERM ; ^
COMMIT;
