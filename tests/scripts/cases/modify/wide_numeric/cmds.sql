delete from g where name = 'b';
delete from g where val > 2.9;
insert into g values ('d', 12.125);
delete from g where name = 'none';
select * from g;
create clone c as select name, val from g;
create view v as select val, name from g where val > 1;
select * from v;
