create table t (name char(8) not null, price numeric(8,2), qty numeric(4), d date, ok logical,
 code char(4) not null, unique(code));
create index ti on t (code);
create index td on t (d);
create index tp on t (price);
insert into t values ('a', 10, 20, '01/15/2024', 'y', 'A1');
insert into t values ('b', 5, 5, '12/31/1999', 'n', 'B1');
insert into t values ('c', 7.5, 11, NULL, 'y', 'C1');
update t set price = price * 1.1 where qty > 10;
update t set code = 'A1' where name = 'a';
update t set code = 'Z9', d = '01/02/93' where name = 'c';
update t set name = code, ok = 'f' where code = 'B1';
update t set qty = (select max(qty) from t) where name = 'B1';
update t set d = (select d from t where name = 'a') where name = 'B1';
update t set price = NULL where name = 'nobody';
update t set price = qty / 0 where name = 'a';
