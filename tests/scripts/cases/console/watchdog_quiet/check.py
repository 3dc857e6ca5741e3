# Eighty-four ordinary statements, failing and succeeding, typed at the console
# with the watchdog on: it never finds memory left behind, so the box
# never appears and the run reaches EXIT.
import os, sys
sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import dornlib

dorn = sys.argv[1]
statements = [
    b"help;", b"DATEFORMAT 'DD.MM.YYYY';", b"stopscreen on;", b"stopscreen off;",
    b"copyout out1;", b"copyout;", b"create nonsense;", b"drop nothing;",
    b"delete nothing;", b"select * from nothere;", b"DOS true", b"@nosuch.sql",
    b"struct nothere;", b"insert into nothere values (1);",
    b"update nothere set a = 1;", b";",
    b"create table t1 (a char(10), n numeric(5,0), d date);",
    b"insert into t1 values ('abc', 1, '01/02/03');",
    b"insert into t1 values ('def', 2, '04/05/06');",
    b"create index i1 on t1 (a);",
    b"select * from t1;", b"select a, n from t1 where n > 1 order by a;",
    b"select count(*), sum(n) from t1;", b"update t1 set n = 3 where a = 'abc';",
    b"struct t1;", b"delete from t1 where n = 3;", b"drop index i1;",
    b"drop table t1;",
]
text = b"".join(statements[i % len(statements)] + b"\n" for i in range(3 * len(statements))) + b"exit;\n"
rc, out = dornlib.run(dorn, ["~"], text)
dornlib.expect_equal("exit status", rc, 0)
if b"Memory problem!!!" in out:
    raise SystemExit("the watchdog fired:\n" + out.decode("cp437"))
dornlib.expect_equal("prompts", out.count(b"DORN> "), 3 * len(statements) + 1)
