create table t (a char(5) not null, b numeric(6,2), c date, d logical);
insert into t values ('x', 12.5, '01/02/93', 'y');
INSERT INTO T a, c VALUES ('y', NULL);
insert into t (a) values ('z');
insert into t A, b values ('w', -3.14159);
insert into t a, B, c, D values ("it's", 0, '2/9/2024', 'F');
