DOS touch one
@two.sql;
DOS touch one_again
