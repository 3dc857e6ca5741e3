DOS touch made
