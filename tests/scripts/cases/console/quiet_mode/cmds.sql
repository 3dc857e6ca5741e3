-- a comment
DOS touch q
exit;
