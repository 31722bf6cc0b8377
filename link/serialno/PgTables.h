#pragma once
// The tables DVKova keeps in a PostgreSQL database, made when missing (under
// an advisory lock, so stations starting together do not trip on each other):
//   dvkova_issued: every serial-number record issued, keyed by (first, second),
//                  with issued_at, station, port, list, list_sha and image;
//   dvkova_report: one row per box served, with added_at, station and the
//                  report's CSV line.

#include "PgConnection.h"

// False with the connection's Fault() and Problem().
bool CreatePgTables(CPgConnection& db);
