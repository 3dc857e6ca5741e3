DOS touch ran1
DOS touch ran2
HELP;
DOS touch ran4
