#pragma once
// One connection to a PostgreSQL database named by a URI, made again after
// the server went away. Every failure is sorted for the caller: a URI or
// login no retry mends, or a server that cannot be reached now.

#include <string>
#include <vector>

#include "PgLib.h"

enum class PgFault { None, Refused, Away };

class CPgConnection {
public:
    // False with Problem() when the URI is not one libpq reads or libpq is missing.
    bool Init(const std::string& uri);
    ~CPgConnection();

    // Connected (connecting when needed); on failure Fault() and Problem().
    bool Ready();
    // Runs sql with text params; the result (to PQclear) or null with
    // Fault() and Problem(). wantRows: rows are the success, else a command.
    PGresult* Run(const std::string& sql, const std::vector<std::string>& params = {},
                  bool wantRows = false);
    void Clear(PGresult* result) const { m_lib->clear(result); }
    std::string Value(PGresult* result, int row, int column) const {
        return m_lib->getvalue(result, row, column);
    }
    int Rows(PGresult* result) const { return m_lib->ntuples(result); }

    PgFault Fault() const { return m_fault; }
    const std::string& Problem() const { return m_problem; }
    const std::string& Shown() const { return m_shown; }

private:
    bool Failed(PgFault fault, const std::string& what);
    void Drop();

    const PgLib* m_lib = nullptr;
    std::string m_uri;
    std::string m_shown;
    PGconn* m_conn = nullptr;
    PgFault m_fault = PgFault::None;
    std::string m_problem;
};
