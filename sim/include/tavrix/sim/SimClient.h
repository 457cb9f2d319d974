// Test client of the simulated ISDN exchange (tavrix-exchange).
//
// Typical use in a test:
//
//   tavrix::sim::ExchangeProcess ex;            // starts tavrix-exchange on sockets in a temp dir
//   ASSERT_TRUE(ex.Start()) << ex.Error();      // optional: Start(config_json, settings_json)
//   ex.ExportEnvironment();                     // TAVRIX_EXCHANGE=<its CAPI socket>
//   void* capi = dlopen(tavrix::sim::CapiSimLibrary(), RTLD_NOW | RTLD_LOCAL);
//   tavrix::sim::SimClient& sim = ex.Client();  // connected control client
//   int call = sim.Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
//   auto ev = sim.WaitFor("b3_active", call);   // std::nullopt on timeout
//   sim.Dtmf(call, "5");                        // as FACILITY_IND (needs DTMF listen on the call)
//   sim.Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 500}});
//   sim.Hangup(call, 0x10);
//
// Every request is one JSON object per line on the control socket; the reply is one line with
// "ok" and, on failure, "error". A request nested deeper than 64 levels, a number outside its
// field's range, hex that is not hex, a play longer than ten minutes or a play file that is
// not a regular file of at most 64 MiB is refused with an error and changes nothing. Bytes
// that are not UTF-8 (in numbers applications sent) reach the client as U+0080..U+00FF.
// Captures are written with mode 0600. Request() gives access to all commands:
//   offer      {ctrl, called, calling, called_type, calling_type, presentation, screening, cip,
//               law:"alaw"|"ulaw", bc, llc, hlc (hex), called_sub, calling_sub (text),
//               second_calling, useruser, facility (hex), sending_complete}    -> {call, listeners}
//   route      {number, steps:[...]}  network script for calls the system places to `number`
//              (without number: the default). Steps: "setup_ack", "proceeding", "alerting",
//              {"step":"channel_id","channel":n}, "progress", "answer", "busy", "no_answer",
//              {"step":"reject","cause":c}, {"step":"delay","ms":n}, {"step":"info","number":n,
//              "element":hex}, "wait" (stop until "answer", "proceed" or "hangup").
//              Default: ["proceeding","alerting","wait"]. Numbers configured on a controller
//              loop back: the call is offered there and the two B channels are joined.
//   answer     {call}              the remote party answers a call the system placed
//   proceed    {call}              continue the call's script after "wait"
//   hangup     {call, cause, info_cause}   remote clearing (cause = Q.931 value, default 16)
//   dtmf       {call, digits, mode:"facility"|"inband", on_ms, off_ms, level}
//   play       {call, kind:"silence"|"sine"|"noise"|"dtmf"|"cng"|"ced"|"wave"|"line"|"file", ms,
//               hz, level (dBm0), seed, digits, path, hex}. "line": hex bytes as they go on the
//               B channel; "file": a file's bytes unchanged (a fax document on a T.30 call)
//   info       {call, number, element(hex)}   an INFO_IND, filtered by the listeners' info masks
//   captured   {call, path?, raw_path?, hex?}  what the system sent (path: as a PCM wave,
//                                   raw_path: the bytes unchanged): bytes, blocks, flags per block,
//                                   heard_inband (DTMF detected), dtmf_sent (FACILITY digits)
//   call       {call}   state and set-up parameters (what the system sent in CONNECT_REQ etc.)
//   ncpi       {call, connect_b3, active, disconnect_b3 (hex), reason_b3, fax:{rate, resolution,
//               format, pages, id}}   NCPIs and Reason_B3 of the network's B3 messages
//   fax_send   {call, path, rate, resolution, format, id, end}   the remote fax machine sends an
//              SFF document on a T.30 call (values given go into its NCPIs); its B3 connection
//              ends after the document was delivered (unless end is false), the NCPI of that
//              DISCONNECT_B3_IND carrying the pages counted from the SFF and Reason_B3 0 (or the
//              call's ncpi reason_b3). On a loopback T.30 call each party's B3 configuration
//              (station id, head line, options with resolution and polling bit) reaches the
//              other's NCPIs, and the sender's DISCONNECT_B3_REQ ends the receiver's B3
//              connection once the whole document was delivered.
//   fax_fail   {call, reason_b3 (default 0x3311)}   a T.30 failure ends the fax connection now
//   calls, apps (each with "listening": the controllers it takes calls on), pending (INDs
//              still awaiting their RESP)
//   drop       {appl?}   the connection of every application (or of one) breaks, as when the
//              driver or the network to a remote-CAPI server fails: its calls are cleared
//              toward the remote party and the application is gone -> {dropped}
//   wait       {type (string or list), call?, timeout_ms}   -> {event}; each event is returned
//              once per control connection. Types: offered, outgoing, ringing, alerting,
//              answered, connected, b3_active, disconnected {cause, by}, info_req,
//              select_b_protocol, dtmf_sent, tone {digit, via}, play_done, facility_resp,
//              violation {text}, released, script_error, held, retrieved, suspended, resumed,
//              transferred {with}, conference, conference_end, deflected {to}, interconnect,
//              interconnect_end, supplementary {function, args}, ss_listen, manufacturer,
//              fax_end {pages, reason_b3}, quiet (realtime pacing with the setting quiet_ms:
//              the system's audio on the call stopped that long ago), first_block (the system's
//              first audio block on a call the network offered)
//              manufacturer_ind {id, number} (a vendor indication the exchange sent by itself),
//              energy_report {level}, pdu {hex, valid}, data {hex, flags} (a block the system
//              sent on a data B protocol)
//   events     {since, type?, call?}   all events, not consumed
//   log        {since, only (command name prefix), appl}  -> {entries, last}; every CAPI message
//              both ways: {seq, t_ms, dir:"in"|"out", appl, cmd, msgnum, addr, fields{...}}, and
//              {dir:"violation", text} for protocol errors of an application. Only the newest
//              log_ring entries are kept (violations are kept apart); the setting log_file
//              streams every entry to that file as a JSON line
//   stats      -> {late_blocks (realtime pacing: data blocks of the system that came after
//              the channel ran dry), paced_blocks, cpu_ms, rss_kb (of the exchange),
//              log_entries, log_ring, events, legs, late_at_start (late blocks that follow a block
//              shorter than the application's maxBDataLen: the first of the next announcement), late_gap_ms {blocks, median,
//              p99, max} (how long the channel was dry before each late block), first_block_ms
//              {calls, median, p99, max} (each offered call's CONNECT_IND to the system's first
//              audio block)}
//   set        {pacing:"fast"|"realtime", block_size, reset_b3:"ind"|"unsupported",
//               all_ignored_reason, not_ready, register_error, register_error_count, put_queue_full,
//               profile0_error (capi20_get_profile(0) fails with this code; 0 = answers),
//               log_ring (entries kept, default 500000), log_file (path, "" = none),
//               event_ring (events kept, default 200000), quiet_ms (0 = no "quiet" events)}
//   conf_fault {command:"CONNECT_B3", info | drop:true | delay_ms | clear:true}
//   facility_script {selector, function, info (FACILITY_CONF Info), reason (result word in the
//               CONF), ind_reason (reason of the FACILITY_IND), order:"ind_first" (hold: IND
//               before DISCONNECT_B3_IND) or "b3_first" (a hold refused by ind_reason after the
//               B3 connection went), connect_b3 (retrieve: the network starts B3),
//               dtmf_info / param (selector 1 CONF parameter), clear}
//   info_facility {answer: "result"|"none"|{"kind":"error"|"reject","value":n}|{"element":hex}}
//               how the network answers an ETSI invoke in an INFO_REQ facility element
//   notify     {call, function (0x8000...), param(hex)}   FACILITY_IND selector 3 on the call
//   manufacturer_ind {call, id:"MORV"|"DIDD", hex}      a vendor indication on the call
//   energy     {call, level}   the level of the energy reports that follow a maker controller's
//              energy-on request (MANUFACTURER_IND 6, 2, level every 100 ms until energy-off)
//   sms_send   {call, hex, checksum:true}   one unit of the SMS data link to the system (a
//              checksum byte is appended unless checksum is false); the call must be in the modem
//              B3 protocol with B3 up
//   sms_script {call, replies:[hex...], checksum:true}   a unit sent back for each valid one received
//   sms_received {call}   -> {pdus:[{hex, valid}]} the units the system sent (valid: length and
//              checksum hold)
//   data_send  {call, hex, flags}   one block to the system on a call in a data B protocol
//              (modem, V.110, V.120, X.75, T.70, ISO 8208), flags as DATA_B3_IND carries them
//              (1 Q bit, 2 more data, 4 D bit); held back while the system's window is full.
//              A block the system sends on such a call reaches a loopback partner unchanged.
//   data_received {call}  -> {blocks:[{hex, flags}]} the blocks the system sent
//   Joined calls (line interconnect, three-party conference) are summed into what each remote
//   party hears by the data-path bits: captured holds the mix; interconnect_bytes counts the
//   bytes mixed in and heard_interconnect the digits heard through joined calls. After an ECT
//   on a controller whose manufacturer names EICON the "DIDD" transfer-complete indication
//   follows with the number of the party the call went to.
//   raw        {appl, hex}   any bytes as a message to an application (malformed indications)
//   wait_error {appl, code}   the application's next capi20_waitformessage returns code
//   rcapi     -> {port}   the remote-CAPI listener's port (tavrix-exchange --rcapi)
//   shutdown
//
// Transports: by default applications reach the exchange through libcapisim.so. With env
// TAVRIX_SIM_TRANSPORT=rcapi (the ctest label "rcapi") ExchangeProcess also opens the
// exchange's remote-CAPI listener and ExportEnvironment points Debian's libcapi20.so.3 at it:
// HOME becomes the exchange's directory, which holds ".capi20rc" ("REMOTE rcapi 127.0.0.1
// <port>"), and TAVRIX_CAPI_LIB is unset, so the library loads libcapi20.so.3 as in production.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <sys/types.h>

namespace tavrix::sim {

// Paths of the built simulator (set by the build for targets that link tavrix_sim_client).
const char* ExchangeBinary();
const char* CapiSimLibrary();
const char* CapiSimNoProfileLibrary();

enum class Transport { kSocket, kRemoteCapi };
// kRemoteCapi when env TAVRIX_SIM_TRANSPORT is "rcapi", else kSocket.
Transport TransportFromEnvironment();

class SimClient {
 public:
  SimClient() = default;
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  // Connects to a control socket, retrying until the deadline.
  bool Connect(const std::string& control_socket, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void Close();

  // Sends one request and returns the reply; {"ok":false,"error":...} on a broken connection.
  nlohmann::json Request(const nlohmann::json& request);

  // Offers a call from the network; returns the call id, or -1 (the reply is in LastReply()).
  int Offer(const nlohmann::json& params);
  bool Answer(int call);
  bool Hangup(int call, int cause = 16, bool info_cause = true);
  bool Dtmf(int call, const std::string& digits, bool inband = false);
  bool Play(int call, nlohmann::json params);
  nlohmann::json Captured(int call, const std::string& wav_path = {});
  bool Route(const std::string& number, const nlohmann::json& steps);
  bool Set(const nlohmann::json& settings);
  // Waits for an event of `type` (and of `call` when >= 0); std::nullopt on timeout.
  std::optional<nlohmann::json> WaitFor(const std::string& type, int call = -1,
                                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Log entries after `since`, optionally only commands beginning with `only`.
  nlohmann::json Log(uint64_t since = 0, const std::string& only = {});
  nlohmann::json Violations();  // the log's violation entries
  nlohmann::json Pending();     // INDs still waiting for their RESP

  const nlohmann::json& LastReply() const { return last_; }

 private:
  int fd_ = -1;
  std::string inbuf_;
  nlohmann::json last_;
};

// Runs tavrix-exchange on sockets in a private temporary directory; stops it on destruction.
// The exchange also ends when the thread that started it ends (so a crashed test leaves none
// behind): start it from the test's own thread. Its output is in Directory() + "/exchange.out".
// When it ends (Stop, Kill) with an exit status other than the end asked for, or with a
// sanitizer report in its output, the running test fails with the report.
class ExchangeProcess {
 public:
  ExchangeProcess() = default;
  ~ExchangeProcess();
  ExchangeProcess(const ExchangeProcess&) = delete;
  ExchangeProcess& operator=(const ExchangeProcess&) = delete;

  // config: the JSON of a config file (null = two BRI and one PRI); settings: as "set".
  bool Start(const nlohmann::json& config = nullptr, const nlohmann::json& settings = nullptr,
             const std::string& binary = ExchangeBinary());
  void Stop();
  // Ends the exchange at once (SIGKILL, as a crash would), keeping its directory; Restart
  // starts it again on the same sockets with the same configuration (calls and registrations
  // of the old one are gone).
  void Kill();
  bool Restart();
  // setenv TAVRIX_EXCHANGE (CAPI socket, read by libcapisim.so) and TAVRIX_EXCHANGE_CONTROL
  // (control socket, read by tavrix-phone); over remote CAPI also HOME (see above) and no
  // TAVRIX_CAPI_LIB.
  void ExportEnvironment() const;
  // Chosen before Start(); the default comes from the environment.
  void SetTransport(Transport t) { transport_ = t; }
  Transport GetTransport() const { return transport_; }
  int RemoteCapiPort() const { return rcapi_port_; }  // -1 over libcapisim.so

  const std::string& CapiSocket() const { return capi_; }
  const std::string& ControlSocket() const { return control_; }
  const std::string& Directory() const { return dir_; }
  const std::string& Error() const { return error_; }
  SimClient& Client() { return client_; }

 private:
  bool StartRemoteCapi();
  bool Spawn();
  void Reap(int sent);  // sends `sent`, then reaps and judges the exchange

  nlohmann::json config_, settings_;
  std::string binary_;
  pid_t pid_ = -1;
  std::string dir_, capi_, control_, error_;
  SimClient client_;
  Transport transport_ = TransportFromEnvironment();
  int rcapi_port_ = -1;
};

}  // namespace tavrix::sim
