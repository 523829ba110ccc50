"""The operator's services, by concern: reports (decoding), schema and the
stores (SQLite, PostgreSQL), the funnel (text and HTML), the HTTP routes, the
dump FTP server, the private PostgreSQL cluster and the command line.
services.py beside this folder is the program."""
