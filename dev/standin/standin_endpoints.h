#pragma once

// Every call the program's clients can make, in one table: the check of the stand-ins
// (tests/dev/standin/tst_standin_endpoints.cpp) finds every call the program's sources write
// in it, and asks the stand-ins for each row. A client call the table does not list, a row the
// sources no longer write, and a row the stand-ins do not serve all fail the check: a new call
// is added here, and served, in the change that makes it.

#include <QList>

namespace vandrel::standin {

enum class StandinCallKind {
    http,       // a request on the first port
    form,       // an "apiKey" + "jsonParam" form posted to `method` (an "api.do" address)
    hubCommand, // a command of the Praxen Hub socket
    socket,     // a WebSocket upgrade
    frame,      // frames the program writes on a socket, which the service takes and answers
};

struct StandinEndpoint {
    StandinCallKind kind;
    // The texts the program's sources write for the call ("/room.setting", an apiKey, a
    // command kind), "|" between several; empty for an address a service hands out (a file's
    // URL in a message, an artifact's access address).
    const char* literals;
    // http: the method; form: the form's path; hub command, socket and frame: empty.
    const char* method;
    // http, socket and frame: the path and query asked ("praxen:" before the Praxen Hub's);
    // form: the apiKey; hub command: the kind.
    const char* target;
    // The JSON body of the request, the form's jsonParam or the command's payload (http: empty
    // for none; "multipart" for a document upload); frame: the frames, one a line.
    const char* body;
    // What the stand-ins answer: http, the status; form, 1 for a successful envelope and 0 for
    // a refusal; hub command, 1 when the command succeeds and 0 for a refusal; socket and
    // frame, 1.
    // A refusal still comes from the service's own rules (an unknown id, a stale request), never
    // from a call it does not know.
    int expected;
    // Request headers besides the bearer token every http request carries, "name: value"
    // lines separated by "\n".
    const char* headers = "";
};

// The rows in the order the check asks them: later rows rely on what earlier ones did (a
// session signed in, an agent added before it is removed).
const QList<StandinEndpoint>& standinEndpoints();

// Texts in the program's sources that look like calls and are not, each with why.
struct StandinNonEndpoint {
    const char* literal;
    const char* why;
};
const QList<StandinNonEndpoint>& standinNonEndpoints();

} // namespace vandrel::standin
