#include "standin_endpoints.h"

namespace vandrel::standin {

namespace {

using K = StandinCallKind;

// The shop-diary credentials of the first sign-in of a run, which the later rows name.
#define STANDIN_DOVETTA_QUERY                                                                                \
    "baseUrl=https%3A%2F%2F127.0.0.1%2Fpellum%2F&sessionId=standin-dv-session-1&simSessionId=standin-dv-"    \
    "sim-1"
// The same three credentials as the query macro above, as JSON members: the address is plain here
// and percent-encoded there (":" as %3A, "/" as %2F), and both must stay equal to the baseUrl of
// the "/api/sim/login" row. A macro is needed because only adjacent literals join at compile time.
// The fragment has no braces and no closing comma, so a row supplies them: "{", this text, then
// ,"title":"改名"} gives one object of four members. Changing one macro alone would make the GET and
// POST rows name different sessions. The unnamed namespace does not limit a macro's reach.
#define STANDIN_DOVETTA_BODY                                                                                 \
    R"("baseUrl":"https://127.0.0.1/pellum/","sessionId":"standin-dv-session-1","simSessionId":"standin-dv-sim-1")"

} // namespace

// Gives the rows in list order; how the fields read depends on the kind. An http row holds a text,
// the method, the target, the body and the HTTP status expected. A form row has the service's path
// in the method's place and the call's name as target; a hub command leaves that place empty.
// Outside http the last number is 1 for an accepted call and 0 for a refusal, as in the upload
// finalize row. A "|" in the text separates pieces, as in "/api/conversations/|/messages", whose
// target has check-conv between them. One row adds a seventh field, its headers, one per line.
const QList<StandinEndpoint>& standinEndpoints()
{
    // Order matters when adding or moving rows. Forwards of message 5005 stand before the row that
    // recalls it; staff:1007 is added to the fabric group before being removed at membership epoch
    // 1; the agent joins and leaves the sample group before that group is disbanded; the diary
    // conversation is renamed before it is archived, and listed before both. Rows expecting 404,
    // 409 or 0 name something that was never created, so they check the refusal and must keep ids
    // no other row sets up. Each request id in the group and forward rows is distinct, which keeps
    // one row from being taken for a repeat of another.
    static const QList<StandinEndpoint> endpoints{
        // -- the hub sign-in service ------------------------------------------------------------
        {K::http, "/auth/send-captcha", "POST", "/auth/send-captcha", R"({"mobile":"13900000001"})", 200},
        {K::http, "/auth/login", "POST", "/auth/login", R"({"mobile":"13900000001","captcha":"246810"})",
         200},

        // -- the CRM identity service (its address comes with the sign-in) ----------------------
        {K::form, "nv-quorlin-auth-me", "/identity/api.do", "nv-quorlin-auth-me",
         R"({"app_session":"standin-check"})", 1},
        {K::form, "nv-quorlin-auth-tokenExchange", "/identity/api.do", "nv-quorlin-auth-tokenExchange",
         R"({"app_session":"standin-check","audience":"room-service"})", 1},
        {K::form, "nv-quorlin-directory-search", "/identity/api.do", "nv-quorlin-directory-search",
         R"({"app_session":"standin-check","query":"周"})", 1},
        {K::form, "nv-quorlin-directory-departmentSearch", "/identity/api.do",
         "nv-quorlin-directory-departmentSearch",
         R"({"app_session":"standin-check","query":"","parent_department_id":"d-company"})", 1},
        {K::form, "nv-quorlin-directory-selectionResolve", "/identity/api.do",
         "nv-quorlin-directory-selectionResolve",
         R"({"app_session":"standin-check","departments":[{"department_id":"d-knit","include_descendants":true}],"max_members":50})",
         1},

        // -- the configuration centre: the garment user centre and the Pellum sign-in ----------
        {K::form, "nv-confc-nvSmsCaptcha-sendCaptcha|api.do", "/confc/api.do",
         "nv-confc-nvSmsCaptcha-sendCaptcha", R"({"mobile":"13900000001"})", 1},
        {K::form, "nv-confc-nvUserAuthc-userCaptchaLogin", "/confc/api.do",
         "nv-confc-nvUserAuthc-userCaptchaLogin", R"({"code":"13900000001","captcha":"246810"})", 1},
        {K::form, "nv-confc-nvUserTenant-findAccessibleTenantsBySaas", "/confc/api.do",
         "nv-confc-nvUserTenant-findAccessibleTenantsBySaas", R"({"sessionId":"standin-check"})", 1},
        {K::form, "nv-confc-nvAuthc-selectTenant", "/confc/api.do", "nv-confc-nvAuthc-selectTenant",
         R"({"sessionId":"standin-check","tenantId":"3001"})", 1},
        {K::form, "nv-confc-nvUserTenant-findAccessibleTenants", "/confc/api.do",
         "nv-confc-nvUserTenant-findAccessibleTenants", R"({"sessionId":"standin-check","appBits":1})", 1},
        {K::form, "nv-confc-nvAuthc-regenSession", "/confc/api.do", "nv-confc-nvAuthc-regenSession",
         R"({"sessionId":"standin-check","bizUnitId":2})", 1},
        {K::form, "nv-confc-nvAuthc-logout", "/confc/api.do", "nv-confc-nvAuthc-logout",
         R"({"sessionId":"standin-check"})", 1},

        // -- the IM service -----------------------------------------------------------------------
        {K::http, "/room.list.v2", "GET", "/im/room.list.v2", "", 200},
        {K::http, "/history.paginate", "GET", "/im/history.paginate?room_id=room-group-fabric&limit=20", "",
         200},
        {K::http, "/member.list", "GET", "/im/member.list?room_id=room-group-fabric", "", 200},
        {K::http, "/profile.get", "GET", "/im/profile.get", "", 200},
        // The forwarded chat record of the group is the seed's tenth message.
        {K::http, "/message.forward.bundle.detail", "GET",
         "/im/message.forward.bundle.detail?message_id=5010", "", 200},
        {K::http, "/ws.ticket", "POST", "/im/ws.ticket?room_id=room-group-fabric", "", 200},
        {K::http, "/room.read", "POST", "/im/room.read", R"({"room_id":"room-group-fabric","seq":1})", 200},
        {K::http, "/room.setting", "POST", "/im/room.setting",
         R"({"room_id":"room-direct-zhou","muted":true})", 200},
        {K::http, "/agent.list", "POST", "/im/agent.list", R"({"limit":20})", 200},
        {K::http, "/agent.direct.ensure", "POST", "/im/agent.direct.ensure", R"({"agent_id":"quote-helper"})",
         200},
        {K::http, "/agent.room.add", "POST", "/im/agent.room.add",
         R"({"room_id":"room-group-sample","agent_id":"quote-helper","client_request_id":"check-agent-add"})",
         200},
        {K::http, "/agent.room.remove", "POST", "/im/agent.room.remove",
         R"({"room_id":"room-group-sample","agent_id":"quote-helper","expected_membership_epoch":1})", 200},
        {K::http, "/agent.room.avatar.set", "POST", "/im/agent.room.avatar.set",
         R"({"room_id":"room-agent-fabric","agent_id":"fabric-helper","mode":"default","expected_version":2,"client_request_id":"check-avatar"})",
         200},
        {K::http, "/agent.invocation.status", "POST", "/im/agent.invocation.status",
         R"({"room_id":"room-agent-fabric","trigger_msg_ids":[1]})", 200},
        // No run was started: the service's refusal of an unknown one.
        {K::http, "/agent.invocation.retry", "POST", "/im/agent.invocation.retry",
         R"({"invocation_id":"inv-none","expected_attempt":1})", 404},
        {K::http, "/direct.ensure", "POST", "/im/direct.ensure", R"({"target":"staff:1005"})", 200},
        {K::http, "/group.create", "POST", "/im/group.create",
         R"({"title":"检查群","members":["staff:1006"],"client_request_id":"check-group"})", 200},
        {K::http, "/message.forward", "POST", "/im/message.forward",
         R"({"source_room_id":"room-direct-zhou","source_msg_id":5002,"target_room_id":"room-group-fabric","request_id":"check-forward-1"})",
         200},
        {K::http, "/message.forward.batch", "POST", "/im/message.forward.batch",
         R"({"source_room_id":"room-direct-zhou","source_msg_ids":[5002,5005],"target_room_id":"room-group-fabric","request_id":"check-forward-2"})",
         200},
        {K::http, "/message.forward.bundle", "POST", "/im/message.forward.bundle",
         R"({"source_room_id":"room-direct-zhou","source_msg_ids":[5002,5005],"target_room_id":"room-group-fabric","request_id":"check-forward-3"})",
         200},
        // The seed's fifth message is the user's own question to 周敏.
        {K::http, "/message.recall", "POST", "/im/message.recall",
         R"({"room_id":"room-direct-zhou","message_id":5005,"request_id":"check-recall"})", 200},
        {K::http, "/message.transcript", "POST", "/im/message.transcript", R"({"msg_id":5007})", 200},
        {K::http, "/message.listen", "POST", "/im/message.listen", R"({"msg_id":5007})", 200},
        {K::http, "/profile.signature.set", "POST", "/im/profile.signature.set",
         R"({"signature":"专做批发"})", 200},
        {K::http, "/profile.avatar.set", "POST", "/im/profile.avatar.set",
         R"({"avatar_url":"https://127.0.0.1/doc/files/avatar-chosen"})", 200},
        {K::http, "/push.installation.upsert", "POST", "/im/push.installation.upsert",
         R"({"app_instance_id":"check-install","platform":"linux","provider":"none","token":"t","package_id":"","environment":"production","notification_sound_enabled":false,"revoke_lease":"check-lease"})",
         200},
        {K::http, "/push.installation.revoke.lease", "POST", "/im/push.installation.revoke.lease",
         R"({"app_instance_id":"check-install","revoke_lease":"check-lease"})", 200},
        {K::http, "/push.installation.revoke", "POST", "/im/push.installation.revoke",
         R"({"app_instance_id":"check-install"})", 200},
        {K::http, "/group.management.get", "GET", "/im/group.management.get?room_id=room-group-fabric", "",
         200},
        {K::http, "/room.rename", "POST", "/im/room.rename",
         R"({"schema_version":1,"operation":"rename","room_id":"room-group-fabric","new_title":"面料群","client_request_id":"check-rename"})",
         200},
        {K::http, "/member.batch.add", "POST", "/im/member.batch.add",
         R"({"schema_version":1,"room_id":"room-group-fabric","client_request_id":"check-add","targets":[{"principal":"staff:1007"}]})",
         200},
        {K::http, "/member.batch.remove", "POST", "/im/member.batch.remove",
         R"({"schema_version":1,"room_id":"room-group-fabric","client_request_id":"check-remove","targets":[{"principal":"staff:1007","expected_membership_epoch":1}]})",
         200},
        {K::http, "/member.role.set", "POST", "/im/member.role.set",
         R"({"schema_version":1,"room_id":"room-group-fabric","client_request_id":"check-role","target_principal":"staff:1002","expected_membership_epoch":1,"new_group_role":"admin"})",
         200},
        {K::http, "/room.owner.transfer", "POST", "/im/room.owner.transfer",
         R"({"schema_version":1,"room_id":"room-group-fabric","client_request_id":"check-transfer","target_principal":"staff:1002","expected_target_membership_epoch":1,"expected_owner_version":1})",
         200},
        {K::http, "/member.leave", "POST", "/im/member.leave",
         R"({"schema_version":1,"room_id":"room-group-order","client_request_id":"check-leave","expected_membership_epoch":1})",
         200},
        {K::http, "/room.disband", "POST", "/im/room.disband",
         R"({"schema_version":1,"room_id":"room-group-sample","client_request_id":"check-disband","expected_owner_version":1})",
         200},
        // Receipts of an event the check cannot name: the service's refusals of an unknown one.
        {K::http, "/terminal.get", "GET", "/im/terminal.get?terminal_event_id=terminal-none", "", 404},
        {K::http, "/terminal.ack", "POST", "/im/terminal.ack",
         R"({"schema_version":1,"room_id":"room-group-sample","terminal_event_id":"terminal-none","client_request_id":"check-ack"})",
         409},
        {K::http, "/artifact.resolve", "POST", "/im/artifact.resolve",
         R"({"room_id":"room-agent-fabric","artifact_id":"none","purpose":"preview"})", 404},

        // -- the document service -------------------------------------------------------------------
        {K::http, "v3/urls.do?_cid=0&id=", "GET", "/doc/v3/urls.do?_cid=0&id=doc-price-list", "", 200},
        {K::http, "", "GET", "/doc/files/doc-price-list", "", 200},
        {K::http, "v3/upload.do?_cid=0", "POST", "/doc/v3/upload.do?_cid=0", "multipart", 200},

        // -- the artifact service's addresses (handed out by resolve and prepare answers) -------------
        {K::http, "", "GET", "/artifacts/artifact/content/none", "", 404},
        {K::http, "", "PUT", "/artifacts/artifact/upload/none", "", 404},

        // -- the Pellum AI service ----------------------------------------------------------------------
        {K::http, "/api/chat", "POST", "/api/chat",
         R"({"messages":[{"role":"user","content":"你好"}],"conversation_id":"check-conv","epid":1,"user_id":"2001","pellum_base_url":"https://localhost/pellum/","pellum_session_id":"standin-check"})",
         200},
        {K::http, "/api/conversations", "GET",
         "/api/"
         "conversations?pellum_session_id=standin-check&pellum_base_url=https%3A%2F%2Flocalhost%2Fpellum%2F&"
         "page=1&page_size=50",
         "", 200},
        {K::http, "/api/conversations/|/messages", "GET",
         "/api/conversations/check-conv/"
         "messages?pellum_session_id=standin-check&pellum_base_url=https%3A%2F%2Flocalhost%2Fpellum%2F",
         "", 200},
        {K::http, "/api/analysis/templates", "GET", "/api/analysis/templates?pellum_session_id=standin-check",
         "", 200},

        // -- the shop-diary (Dovetta) service ---------------------------------------------------------
        {K::http, "/api/sim/login", "POST", "/api/sim/login",
         R"({"baseUrl":"https://127.0.0.1/pellum/","account":"13900000001","password":"246810"})", 200},
        {K::http, "/api/sse/stream", "GET", "/api/sse/stream?" STANDIN_DOVETTA_QUERY, "", 200},
        {K::http, "/api/sse/messages", "POST", "/api/sse/messages",
         "{" STANDIN_DOVETTA_BODY R"(,"conversationId":"check-conv","text":"你好"})", 200},
        {K::http, "/api/sse/conversations", "GET", "/api/sse/conversations?" STANDIN_DOVETTA_QUERY, "", 200},
        {K::http, "/api/sse/history", "GET",
         "/api/sse/history?" STANDIN_DOVETTA_QUERY "&conversationId=check-conv&limit=50", "", 200},
        {K::http, "/api/sse/conversations/", "POST", "/api/sse/conversations/check-conv",
         "{" STANDIN_DOVETTA_BODY R"(,"title":"改名"})", 200},
        {K::http, "/api/sse/conversations/", "POST", "/api/sse/conversations/check-conv",
         "{" STANDIN_DOVETTA_BODY R"(,"archived":true})", 200},

        // -- the video upload services --------------------------------------------------------------------
        {K::http, "/api.do?apiKey=", "GET", "/api.do?apiKey=jg-iyHdkcfYpcs-jyuMqcs", "", 200},
        {K::http, "/v3/index.php?Action=ApplyUploadUGC", "POST", "/v3/index.php?Action=ApplyUploadUGC",
         R"({"signature":"check-sign","videoName":"video","videoType":"mp4"})", 200},
        {K::http, "", "PUT", "/standin/video/1.mp4", "video bytes", 200,
         "authorization: q-sign-algorithm=sha1&q-ak=standin-id\nx-cos-security-token: standin-token"},
        {K::http, "/v3/index.php?Action=CommitUploadUGC", "POST", "/v3/index.php?Action=CommitUploadUGC",
         R"({"signature":"check-sign","vodSessionKey":"standin-vod-session-1"})", 200},

        // -- the Praxen Hub of the CRM assistant
        // --------------------------------------------------------------
        {K::hubCommand, "status_request", "", "status_request", "{}", 1},
        {K::hubCommand, "praxen_chat_events_sub", "", "praxen_chat_events_sub", "{}", 1},
        {K::hubCommand, "praxen_chat_send", "", "praxen_chat_send",
         R"({"conversation_id":"check-conv","text":"你好","content_format":"text","client_message_id":"check:1"})",
         1},
        {K::hubCommand, "praxen_chat_conversation_list", "", "praxen_chat_conversation_list",
         R"({"limit":50})", 1},
        {K::hubCommand, "praxen_chat_history", "", "praxen_chat_history",
         R"({"conversation_id":"check-conv"})", 1},
        {K::hubCommand, "praxen_artifact_resolve", "", "praxen_artifact_resolve",
         R"({"conversation_id":"check-conv","artifact_id":"standin-artifact-fabrics","purpose":"preview"})",
         1},
        {K::hubCommand, "praxen_artifact_upload_prepare", "", "praxen_artifact_upload_prepare",
         R"({"conversation_id":"check-conv","client_upload_id":"check-upload","name":"a.txt","declared_mime":"text/plain","expected_size":3,"expected_sha256":"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"})",
         1},
        // Nothing was written for it: the hub's refusal of an incomplete upload.
        {K::hubCommand, "praxen_artifact_upload_finalize", "", "praxen_artifact_upload_finalize",
         R"({"conversation_id":"check-conv","upload_session_id":"upload-none"})", 0},
        {K::hubCommand, "praxen_artifact_revoke", "", "praxen_artifact_revoke",
         R"({"conversation_id":"check-conv","artifact_id":"standin-artifact-fabrics"})", 1},

        // -- the sockets: a room's live channel, the device hub, the Praxen Hub -----------------------
        {K::socket, "/ws", "", "/im/ws?ticket=standin-ws-room-group-fabric&resume_from_seq=0", "", 1},
        {K::socket, "", "", "/ws", "", 1},
        {K::socket, "", "", "praxen:/ws", "", 1},
        // The device hub's hello, answered by the workspace's projection.
        {K::frame, "hello", "", "/ws",
         R"({"device_id":"vandrel-desktop","kind":"hello","seq":0,"ts":1,"payload":{"role":"client","token":"standin-lumadeck-hub-1","user_id":"u1"}})",
         1},
        // The Praxen Hub client's keep-alive, taken without an answer: the status request after
        // it is answered on the same socket.
        {K::frame, "heartbeat", "", "praxen:/ws",
         R"({"kind":"hello","seq":1,"ts":1,"payload":{"token":"standin-praxen-hub-1"}})"
         "\n"
         R"({"kind":"heartbeat","seq":2,"ts":1,"payload":{}})"
         "\n"
         R"({"kind":"status_request","seq":3,"ts":1,"corr_id":"check-status","payload":{}})",
         1},
    };
    // The reference stays valid until the program's static objects are destroyed, because the list
    // is a function-local static: it is built on the first call, once even if several threads
    // arrive together, and every later call gives the same object. A caller can therefore keep the
    // reference or pointers to rows without copying, but must not use them from the destructor of
    // a static object that may outlive the list. The last rows above show why one frame row can
    // carry several lines: its hello, heartbeat and status request have seq 1, 2 and 3, and only
    // the answer to the third shows the socket survived the second.
    return endpoints;
}

const QList<StandinNonEndpoint>& standinNonEndpoints()
{
    // Each entry is a whole text, so look-alikes need care. "/tombstones" and "/tombstones/" are
    // separate rows, and "/api.do" stands here while "/api.do?apiKey=" is an endpoint; likewise
    // "/login" here and "/auth/login" there, or "praxen_chat_event" here and the command
    // "praxen_chat_events_sub" there. Treating an entry as a prefix would therefore hide real
    // calls. Literals with no comma between them join: the three document service addresses form
    // one text with commas inside it, not three entries, and the comma after the last literal is
    // what parts the text from its reason.
    static const QList<StandinNonEndpoint> texts{
        {"/tombstones", "a folder of the managed artifact cache"},
        {"/tombstones/", "a folder of the managed artifact cache"},
        {"/scopes/", "a folder of the managed artifact cache"},
        {"/principal_cache", "the per-identity cache folder"},
        {"/principal_cache/", "the per-identity cache folder"},
        {"/offline_cache", "the device hub's offline cache folder"},
        {"/snapshots", "the device hub's offline cache folder"},
        {"/transcripts", "the device hub's offline cache folder"},
        {"/sent_images", "the sent image store's folder"},
        {"/index.json", "the sent image store's index file"},
        {"/im_files", "the IM file cache's folder"},
        {"/praxen/config.json", "a local Praxen Hub configuration file"},
        {"/praxen-hub/config.json", "a local Praxen Hub configuration file"},
        {"/.lumadeck/praxen/config.json", "a local Praxen Hub configuration file"},
        {"/.lumadeck/praxen-hub/config.json", "a local Praxen Hub configuration file"},
        {"/.lumadeck/hub/config.json", "a local device hub configuration file"},
        {"/login", "the Praxen login page, opened in the browser"},
        {"/Encrypt", "a key of a PDF's dictionary"},
        {"/api.do", "the rule for the identity service's address a sign-in names"},
        {"praxen_chat_event", "what the Praxen Hub sends, not a command"},
        {"praxen_event", "a frame the device hub sends"},
        {"praxen_host", "a key of a device's snapshot"},
        {"command_result", "what a hub answers a command with"},
        {"status_response", "what the Praxen Hub answers a status request with"},
        {"projection_begin", "a frame the device hub sends"},
        {"projection_end", "a frame the device hub sends"},
        {"full_snapshot", "a frame the device hub sends"},
        {"transcript_chunk", "a frame the device hub sends"},
        {"request_transcript", "a command for a device: the stand-ins' hub has none, so none is sent"},
        // Whole addresses: the placeholders a build without server settings keeps (a development
        // build names the stand-ins' instead), and scheme prefixes the rules compare.
        {"https://doc-a.norvane-docs.com/doc/,https://doc-b.norvane-docs.com/doc/,https://doc.norvane.cn/"
         "doc/",
         "the document service's placeholder addresses (VANDREL_DOC_SERVICE_BASE_URLS)"},
        {"https://pellum-ai.vandrel.example", "a placeholder (VANDREL_PELLUM_AI_BASE_URL)"},
        {"wss://hub.vandrel.example/ws", "a placeholder (VANDREL_HUB_URL)"},
        {"wss://praxen.vandrel.example/ws", "a placeholder (VANDREL_PRAXEN_HUB_URL)"},
        {"https://confc.vandrel.example/confc/", "a placeholder (VANDREL_CONFC_BASE_URL)"},
        {"https://diary.vandrel.example", "a placeholder (VANDREL_DOVETTA_SERVICE_URL)"},
        {"https://wholesale.vandrel.example:8443/pellum/",
         "a placeholder (VANDREL_DOVETTA_WHOLESALE_BASE_URL)"},
        {"https://gateway.vandrel.example/pellum/api.do", "a placeholder (VANDREL_PELLUM_GATEWAY_URL)"},
        {"https://vod2.qcloud.com",
         "the video upload service, which the stand-ins serve only on a machine that sends port 443 to them "
         "(see README.md)"},
        {"http://", "a scheme a link's rules compare"},
        {"https://", "a scheme a link's rules compare"},
        // Paths of this machine: files, folders and D-Bus objects.
        {"/owner.lock", "the application folder's lock file"},
        {"/documents", "the documents folder"},
        {"/tmp", "the temporary folder"},
        {"/logs", "the log folder"},
        {"/plugins", "the plugin folder"},
        {"/window.ini", "the host's window frame file"},
        {"/proc/self/task", "the process's threads"},
        {"/proc/self/exe", "the program's own file"},
        {"/etc/ld.so.conf", "the library search configuration"},
        {"/lib64", "a library folder"},
        {"/usr/lib64", "a library folder"},
        {"/lib", "a library folder"},
        {"/usr/lib", "a library folder"},
        {"/dev/dri", "the graphics devices"},
        {"/bin/sh", "the shell an update runs"},
        {"/AppTranslocation/", "a folder an update looks for in the installation path"},
        {"/var/folders/", "a folder an update looks for in the installation path"},
        {"/org/freedesktop/FileManager1", "a D-Bus object"},
        {"/org/freedesktop/DBus", "a D-Bus object"},
        {"/org/freedesktop/portal/desktop", "a D-Bus object"},
        {"/org/freedesktop/Notifications", "a D-Bus object"},
        {"/org/freedesktop/ScreenSaver", "a D-Bus object"},
        {"/org/freedesktop/login1", "a D-Bus object"},
        {"/request/", "a part of a portal request's D-Bus object path"},
        {"/80", "the group name editor's count (\"12/80\")"},
        {"/crm/privacy/1.0.0/vandrelServiceAgreement.html", "the service agreement, opened in the browser"},
        {"/crm/privacy/1.0.0/vandrelPrivacy.html", "the privacy policy, opened in the browser"},
    };
    // Same lifetime as the endpoint list: one object, built on the first call and handed out by
    // const reference, so repeated lookups neither rebuild nor copy the rows. The two lists are
    // independent statics, and neither function calls the other, so they may be asked for in
    // either order. Changing a row takes a rebuild, as nothing is read from a file or setting at
    // run time.
    return texts;
}

} // namespace vandrel::standin
