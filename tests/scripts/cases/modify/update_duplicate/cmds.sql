create table t (name char(8) not null, code char(4) not null, unique(code));
create index ti on t (code);
insert into t values ('a', 'A1');
insert into t values ('b', 'B1');
update t set code = 'A1' where name = 'b';
