create table t (name char(8));
insert into t values ('a');
insert into t values ('b');
delete from t;
insert into t values ('c');
