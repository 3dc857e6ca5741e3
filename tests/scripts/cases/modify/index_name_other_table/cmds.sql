create table a (k char(4), n numeric(4));
create table b (k char(4), n numeric(4));
insert into a values ('aa', 1);
insert into b values ('bb', 2);
create index ix on a (k);
create index ix on b (k);
