-- [NOT] BETWEEN stays one predicate whatever stands around it: e (x 0,
-- y 9) lies outside 1..5 but fails y = 2, so it must not be selected.
create table t (x numeric(3), y numeric(3), n char(5));
insert into t values (0, 2, 'a');
insert into t values (3, 2, 'b');
insert into t values (7, 2, 'c');
insert into t values (7, 9, 'd');
insert into t values (0, 9, 'e');
insert into t values (3, 9, 'f');
select n from t where x not between 1 and 5 and y = 2;
select n from t where y = 2 and t.x NOT BETWEEN 1 AND 5;
select n from t where x between 1 and 5 or y = 2 and n between 'c' and "d";
exit;
