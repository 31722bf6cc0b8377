/*
 * Opens a libpq connection on demand and runs parameterized statements over it. Init only loads
 * the library and checks the URI; Run goes through Ready, which connects when needed. A lost
 * connection is dropped, so the next call makes a new one. A result from Run is the caller's to
 * Clear.
 */
#include "PgConnection.h"

namespace {

// libpq's message on one line.
std::string OneLine(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out) {
        if (c == '\n' || c == '\r' || c == '\t') {
            c = ' ';
        }
    }
    while (!out.empty() && out.back() == ' ') {
        out.pop_back();
    }
    return out;
}

} // namespace

bool CPgConnection::Init(const std::string& uri) {
    m_uri = uri;
    m_shown = MaskedUri(uri);
    m_lib = LoadPgLib(&m_problem);
    if (m_lib == nullptr) {
        m_fault = PgFault::Refused;
        return false;
    }
    char* error = nullptr;
    // Parsing only tests the syntax: the options are freed again and Ready passes the URI itself.
    // The error text is libpq's allocation, copied into m_problem before freemem.
    PQconninfoOption* options = m_lib->conninfoParse(uri.c_str(), &error);
    if (options == nullptr) {
        m_fault = PgFault::Refused;
        m_problem = "bad database URI " + m_shown + ": " + OneLine(error);
        if (error != nullptr) {
            m_lib->freemem(error);
        }
        return false;
    }
    m_lib->conninfoFree(options);
    return true;
}

CPgConnection::~CPgConnection() {
    Drop();
}

void CPgConnection::Drop() {
    if (m_conn != nullptr) {
        m_lib->finish(m_conn);
        m_conn = nullptr;
    }
}

bool CPgConnection::Failed(PgFault fault, const std::string& what) {
    m_fault = fault;
    m_problem = "database " + m_shown + ": " + what;
    return false;
}

// A server that answered and said no ("FATAL: password authentication
// failed", no such role or database) is refused; anything else is away.
bool CPgConnection::Ready() {
    if (m_lib == nullptr) {
        return false;
    }
    // PQstatus asks the server nothing, so a dead link shows only once a statement fails. m_fault
    // keeps its old value on this path.
    if (m_conn != nullptr && m_lib->status(m_conn) == CONNECTION_OK) {
        return true;
    }
    Drop();
    // The final 1 in the call lets dbname hold a whole URI. Later keys win in libpq, so these 5
    // seconds override a timeout in the URI.
    const char* keys[] = {"dbname", "connect_timeout", "application_name", nullptr};
    const char* values[] = {m_uri.c_str(), "5", "dvkova", nullptr};
    m_conn = m_lib->connectdbParams(keys, values, 1);
    if (m_conn != nullptr && m_lib->status(m_conn) == CONNECTION_OK) {
        m_fault = PgFault::None;
        return true;
    }
    const std::string why =
        m_conn != nullptr ? OneLine(m_lib->errorMessage(m_conn)) : std::string("out of memory");
    Drop();
    const bool refused = why.find("FATAL") != std::string::npos;
    return Failed(refused ? PgFault::Refused : PgFault::Away, why);
}

PGresult* CPgConnection::Run(const std::string& sql, const std::vector<std::string>& params,
                             bool wantRows) {
    if (!Ready()) {
        return nullptr;
    }
    std::vector<const char*> values;
    for (const std::string& p : params) {
        values.push_back(p.c_str());
    }
    PGresult* result = m_lib->execParams(m_conn, sql.c_str(), static_cast<int>(values.size()),
                                         nullptr, values.data(), nullptr, nullptr, 0);
    const ExecStatusType status =
        result != nullptr ? m_lib->resultStatus(result) : PGRES_FATAL_ERROR;
    // SELECT and INSERT ... RETURNING need wantRows even when no row comes back; with the wrong
    // flag a statement that worked ends as Refused.
    if (status == (wantRows ? PGRES_TUPLES_OK : PGRES_COMMAND_OK)) {
        return result;
    }
    const std::string why = result != nullptr ? OneLine(m_lib->resultErrorMessage(result))
                                              : OneLine(m_lib->errorMessage(m_conn));
    if (result != nullptr) {
        m_lib->clear(result);
    }
    // Read before Drop clears m_conn. With the link still up, a transaction open on it waits for
    // the caller's ROLLBACK.
    const bool away = m_lib->status(m_conn) != CONNECTION_OK;
    if (away) {
        Drop();
    }
    Failed(away ? PgFault::Away : PgFault::Refused, why);
    return nullptr;
}
