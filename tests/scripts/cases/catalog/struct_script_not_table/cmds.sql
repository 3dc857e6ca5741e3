STRUCT report;
