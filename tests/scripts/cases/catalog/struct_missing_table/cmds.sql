STRUCT nosuch REDIRECTTO listing;
