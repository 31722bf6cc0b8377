#pragma once
// The report of boxes served kept in a PostgreSQL database (table
// dvkova_report, PgTables.h): each box's CSV line with the station's name.

#include <functional>
#include <string>

enum class ReportDatabaseState { Ready, Refused, Away };

// A line sink for CBootReport::SetLineSink on the database at uri, tried
// once now (*state, *problem). Empty with Refused when this build or
// station cannot keep a report in a database, or uri is no URI.
std::function<std::string(const std::string& line)>
MakeReportDatabase(const std::string& uri, ReportDatabaseState* state, std::string* problem);
