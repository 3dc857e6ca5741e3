-- Quiet batch mode: rows inserted one at a time and by query, and a join
-- of 4096 combinations; nothing at all reaches the screen.
CREATE TABLE t (a NUMERIC(5));
INSERT INTO t VALUES (1);
INSERT INTO t SELECT * FROM t;
INSERT INTO t SELECT * FROM t;
INSERT INTO t SELECT * FROM t;
INSERT INTO t SELECT * FROM t;
INSERT INTO t SELECT * FROM t;
INSERT INTO t SELECT * FROM t;
SELECT x.a FROM t x, t y WHERE y.a = 2;
exit;
