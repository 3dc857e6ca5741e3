DOS touch inner -- nor this
