@One.sql
DOS touch after
