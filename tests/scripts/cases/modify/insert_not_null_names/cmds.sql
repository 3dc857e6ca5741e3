create table t (code char(4) not null, name char(10) not null, note char(5));
insert into t code, name values ('c1', 'lower');
insert into t Code, NAME values ('c2', 'mixed');
insert into t name values ('c3');
