create table t (name char(10), ok logical);
create index byok on t (ok);
