SELECT a FROM nosuch;
