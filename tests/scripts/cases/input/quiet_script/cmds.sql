-- not shown
@inner.sql
exit;
