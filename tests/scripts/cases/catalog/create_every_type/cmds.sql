create table all_types (c1 char, c2 character(254), n1 numeric, n2 numeric(19,2),
  d1 decimal, d2 dec(7,3), i1 integer, i2 int, s1 smallint, r1 real, f1 float,
  f2 float(12), p1 double precision, dt date, dt2 date(20), l1 logical, l2 logical(5));
struct all_types;
