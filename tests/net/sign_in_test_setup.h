#pragma once

// What the sign-in service suites share: the loopback HTTP server, the fake clock, the wait
// helpers and the short names both use.

#include "fake_clock.h"
#include "fake_http_server.h"
#include "test_wait.h"

#include "base/json.h"

#include "test_metatypes.h"
#include <chrono>

using namespace vandrel;
using namespace vandrel::testing;
using namespace std::chrono_literals;
using Reply = FakeHttpServer::Reply;
