// Statements whose handlers are not built yet.  Each fails without an error
// number of its own, which the statement loop reports as the catch-all.
// Remove a line here when the real handler lands.
#include "statements/handlers.hpp"

int select_statement() { return 0; }
int create_view_statement() { return 0; }
int create_clone_statement() { return 0; }
int create_table_statement() { return 0; }
int create_index_statement() { return 0; }
int drop_view_statement() { return 0; }
int drop_table_statement() { return 0; }
int drop_index_statement() { return 0; }
int delete_statement() { return 0; }
int insert_statement() { return 0; }
int update_statement() { return 0; }
int import_statement() { return 0; }
int export_statement() { return 0; }
int struct_statement() { return 0; }
int edit_statement() { return 0; }
int dos_statement() { return 0; }
int dateformat_statement() { return 0; }
int copyout_statement() { return 0; }
int copyall_statement() { return 0; }
int stopscreen_statement(bool) { return 0; }
