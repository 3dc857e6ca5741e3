create table t (a char(4), b char(4), n numeric(4));
insert into t values ('aa', 'bb', 1);
create index ix on t (a);
create index ix on t (B);
insert into t values ('cc', 'dd', 2);
update t set a = 'ee', b = 'ff' where n = 2;
delete from t where n = 1;
insert into t values ('gg', 'hh', 3);
