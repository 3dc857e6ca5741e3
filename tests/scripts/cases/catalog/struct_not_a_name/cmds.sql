STRUCT 'x';
