create table t (a char(6), ok logical);
insert into t a values ('x');
insert into t values ('y', 't');
create table u (a char(6), ok logical);
insert into u select * from t;
insert into u select a, ok from t where ok = 'T';
