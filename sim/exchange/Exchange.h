// tavrix-exchange: simulated ISDN controllers and network. One thread runs everything through
// a poll loop: CAPI applications (via libcapisim.so), control clients (JSON lines) and timers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Audio.h"
#include "CapiCodec.h"
#include "Config.h"
#include "EventStore.h"
#include "MessageLog.h"
#include "ExchangeFax.h"
#include "RemoteCapiFrame.h"

struct epoll_event;

namespace sim {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

struct ListenState {
  uint32_t info_mask = 0;
  uint32_t cip_mask = 0;
  uint32_t cip_mask2 = 0;
};

struct PendingInd {
  uint8_t cmd = 0;
  uint32_t addr = 0;
  bool optional = false;  // a CONNECT_IND overtaken by DISCONNECT_IND: a crossing RESP is fine
};

struct App {
  int fd = -1;
  uint16_t appl = 0;
  bool remote = false;       // reached over remote CAPI (TCP) instead of libcapisim.so
  uint16_t remote_appl = 0;  // the id the remote client's library gave itself (from its messages)
  uint32_t max_logical = 0, max_blocks = 0, max_len = 0;
  uint16_t next_msgnum = 1;
  std::map<int, ListenState> listen;  // by controller
  std::map<uint16_t, PendingInd> pending;  // INDs awaiting their RESP, by message number
  int Window() const { return int(std::clamp<uint32_t>(max_blocks, 1, 7)); }
};

enum class LegState { kOffered, kSetup, kConnected, kClearing, kReleased };
enum class B3State { kNone, kIndSent, kActive, kClearing };

struct Leg {
  int id = 0;
  int ctrl = 0;
  uint32_t plci = 0;
  bool incoming = true;       // offered by the network (else placed by an application)
  LegState state = LegState::kOffered;
  uint16_t owner = 0;         // application that has the call
  uint16_t media_app = 0;     // application on the B3 connection (owner, or the pre-accepting one)
  std::map<uint16_t, uint16_t> offered;  // application -> CONNECT_IND message number, no RESP yet
  std::set<uint16_t> holders;  // applications that still know the PLCI (until DISCONNECT_RESP)
  B3State b3 = B3State::kNone;
  std::set<uint16_t> disc_sent;  // applications that got DISCONNECT_IND
  bool disc_ind_after_b3 = false;  // DISCONNECT_IND follows the DISCONNECT_B3_RESP
  uint16_t disc_reason = 0;
  Law law = Law::kAlaw;
  std::string called, calling;
  uint16_t cip = 0;
  json setup;                 // what the application or the control client gave at set-up
  Clock::time_point offered_at{};  // when the network offered the call (its CONNECT_IND)
  bool first_block = false;        // the system has sent audio on the call
  size_t last_block_len = 0;       // length of the system's latest audio block
  int peer = 0;               // loopback partner leg
  bool dtmf_listen = false;
  uint16_t remote_cause = 0;  // Q.931 cause the remote party saw at the end
  // Remote party's side of the B channel.
  std::deque<uint8_t> play;   // line bytes still to send
  bool play_pending_done = false;
  int in_outstanding = 0;
  int out_unconfirmed = 0;
  std::string sent_dtmf;  // digits the system sent by FACILITY
  std::set<uint16_t> in_handles;
  uint16_t next_handle = 0;
  bool ticking = false;
  Clock::time_point conf_free;  // realtime: when the channel has played out what it holds
  std::vector<uint8_t> captured;  // what the system sent, line order
  std::vector<uint16_t> captured_flags;
  DtmfDetector detector;
  std::string heard_inband;
  std::string heard_facility;
  // Scripted network progress of an outgoing call.
  std::vector<json> script;
  size_t script_pos = 0;
  bool early_b3_ok = false;
  uint16_t b3_protocol = 0;  // from the B protocol of the call (4, 5: T.30 fax)
  json ncpi = json::object();  // NCPIs the network sends on this call, set by the control client
  FaxLeg fax;                  // T.30: the party's B3 configuration and the document carried
  // Supplementary services and line interconnect.
  bool held = false;
  bool suspended = false;
  uint32_t ss_listen_mask = 0;
  bool echo_canceller = false;
  // What the remote party hears is `captured`: the system's data summed with the audio of the
  // calls joined to this one. Each source writes at its own position on that timeline.
  size_t sys_pos = 0;
  size_t mix_pos = 0;
  size_t heard_ic_bytes = 0;  // bytes mixed in from joined calls
  bool ic_ticking = false;    // realtime: a joined call without B3 feeds the others by timer
  DtmfDetector ic_detector;   // digits heard through joined calls, to name their source
  std::string heard_ic_dtmf;
  // Maker controllers' energy reports after an energy-on request.
  bool energy_on = false;
  uint16_t energy_level = 0x0100;
  // SMS data link peer (B3 modem protocol): units received, replies to send for each one.
  std::vector<json> sms_received;
  std::deque<Bytes> sms_replies;
  // Data B protocols (modem, V.110, V.120, X.75, T.70, ISO 8208): the B channel carries the
  // system's blocks unchanged, each with its flags (Q bit 1, more data 2, D bit 4).
  bool data_link = false;
  std::vector<json> data_received;                    // {hex, flags} per block, in order
  std::deque<std::pair<Bytes, uint16_t>> data_queue;  // blocks for the system, waiting for window
};

// Two calls joined inside the controller; `path` bit 0: a's remote party is heard by b's,
// bit 1: b's by a's.
struct Interconnect {
  int a = 0;
  int b = 0;
  uint32_t path = 3;
};

struct Control {
  int fd = -1;
  std::string inbuf;
  EventStore::Reader reader;
  std::optional<json> waiting;  // a "wait" request in progress
  Clock::time_point wait_deadline;
};

class Exchange {
 public:
  Exchange(Config cfg, std::string capi_path, std::string control_path);
  ~Exchange();
  bool Start(std::string& error);
  void Run();  // until Stop() or a "shutdown" command
  void Stop() { running_ = false; }
  // Control lines of a client that has no connection (the fuzz target): replies are dropped.
  void ControlInput(const std::string& lines);
  // Bytes of a remote-CAPI connection that exists only in memory (the fuzz target).
  void RemoteInput(const Bytes& bytes);
  int RemotePort() const { return rcapi_port_; }  // the bound port, -1 without a listener

 private:
  // Loop and connections (Exchange.cpp).
  void AcceptCapi();
  void AcceptControl();
  void Watch(int fd);         // the loop's descriptor set learns of a new connection
  int NextTimeout() const;    // ms until the next timer or control wait, at most 1000
  void HandleReady(const epoll_event* events, int n);
  void ReadCapi(int fd);
  void ReadControl(Control& c);
  void HandleLines(Control& c);  // the complete lines in c.inbuf, unless a wait holds them
  using ByteView = std::span<const uint8_t>;
  void HandleFrame(int fd, uint8_t type, ByteView payload);
  void HandleQuery(int fd, ByteView payload);
  void HandleRegister(int fd, ByteView payload);
  void HandlePut(App& app, ByteView payload, bool answered);
  // What both transports share: a registration, a driver query, a message an application put.
  uint32_t Register(int fd, uint32_t logical, uint32_t blocks, uint32_t len, bool remote, uint16_t& appl);
  uint32_t Query(uint8_t what, uint32_t ctrl, Bytes& body);
  void TakeMessage(App& app, const Bytes& raw, Bytes data, const std::function<void(uint32_t)>& answer,
                   bool answered = true);
  bool MakePutModePage(std::string& error);
  void ShowPutMode();
  // Remote CAPI over TCP (RemoteCapi.cpp).
  bool ListenRemote(std::string& error);
  void AcceptRemote();
  void ReadRemote(int fd);
  void TakeRemoteBytes(int fd, const uint8_t* p, size_t n);
  void HandleRemoteFrame(int fd, const Bytes& body);
  void RemoteRegister(int fd, const rcapi::Request& r);
  void RemoteQuery(int fd, const rcapi::Request& r);
  void RemotePut(App& app, rcapi::Request& r);
  bool SendRemote(App& app, const Bytes& msg, const Bytes& data);
  bool WriteRemote(int fd, const Bytes& frame);
  void DropConnection(int fd);
  void ReleaseApp(App& app);
  void RunTimers();
  void After(int ms, std::function<void()> fn);
  App* FindApp(uint16_t appl);
  // Messages (Exchange.cpp).
  void Send(App& app, const Bytes& msg, const Bytes& data = {});
  void SendConf(App& app, Bytes msg);  // applies the configured confirmation faults
  void Conf(App& app, const Message& req, uint16_t info);  // a CONF whose only parameter is Info
  void SendInd(App& app, Bytes msg, const Bytes& data = {});
  Builder IndBuilder(App& app, uint8_t cmd, uint32_t addr);
  void LogMessage(const char* dir, uint16_t appl, const Bytes& raw, const Bytes& data);
  void Violation(uint16_t appl, const std::string& text);
  void Dispatch(App& app, const Message& m);
  void HandleResp(App& app, const Message& m);
  // Call control (ExchangeCalls.cpp).
  Leg* LegByAddr(uint32_t addr);
  Leg* LegById(int id);
  int BusyChannels(int ctrl) const;
  uint32_t NewPlci(int ctrl);
  Leg& NewLeg(int ctrl, bool incoming);
  json OfferCall(const json& req);
  void OnListenReq(App& app, const Message& m);
  void OnConnectReq(App& app, const Message& m);
  void OnConnectResp(App& app, const Message& m);
  void OnAlertReq(App& app, const Message& m);
  void OnInfoReq(App& app, const Message& m);
  void OnSelectBProtocolReq(App& app, const Message& m);
  void OnConnectB3Req(App& app, const Message& m);
  void OnConnectB3Resp(App& app, const Message& m);
  void OnDisconnectB3Req(App& app, const Message& m);
  void OnDisconnectReq(App& app, const Message& m);
  void OnResetB3Req(App& app, const Message& m);
  void OnDisconnectB3Resp(App& app, const Message& m);
  void OnDisconnectResp(App& app, const Message& m);
  void Accept(Leg& leg, App& app);
  void ConnectActive(Leg& leg, const Bytes& connected);
  void StartB3FromNetwork(Leg& leg);
  void B3Active(Leg& leg);
  Bytes Ncpi(const Leg& leg, const std::string& which) const;
  static void TakeBProtocol(Leg& leg, const Bytes& bprotocol);
  void NetworkClear(Leg& leg, uint8_t cause, bool info_cause);
  void ClearForApps(Leg& leg, uint16_t reason, uint16_t reason_b3);
  void SendDisconnectInd(Leg& leg, uint16_t appl, uint16_t reason);
  void EndForRemote(Leg& leg, uint8_t cause, const std::string& by);
  void RunScript(int leg_id);
  void SendInfoInd(Leg& leg, uint16_t number, const Bytes& element);
  uint16_t FaultInfo(const std::string& cmd) const;
  void LoopbackOffer(Leg& from, int ctrl);
  void MaybeFreeLeg(Leg& leg);
  // Media and facilities (ExchangeMedia.cpp).
  void OnDataB3Req(App& app, const Message& m);
  void OnDataB3Resp(App& app, const Message& m);
  void OnFacilityReq(App& app, const Message& m);
  void OnManufacturerReq(App& app, const Message& m);
  // Supplementary services, line interconnect, echo canceller (ExchangeServices.cpp).
  void OnSupplementary(App& app, const Message& m, uint16_t function, const Bytes& args);
  void OnInterconnect(App& app, const Message& m, uint16_t function, const Bytes& args);
  void OnEchoCancel(App& app, const Message& m, uint16_t function);
  void FacilityConf(App& app, const Message& m, uint16_t info, const Bytes& param);
  void FacilityInd(App& app, uint32_t addr, uint16_t selector, const Bytes& param);
  json FacilityScript(uint16_t selector, uint16_t function) const;
  void Interconnected(Leg& from, const Bytes& line);
  void AnswerInfoFacility(Leg& leg, const Bytes& facility);
  // The same for an invoke sent to the controller (message waiting): answered on its address.
  void AnswerInfoFacilityTo(App& app, uint32_t addr, const Bytes& facility);
  // Adds line bytes (of `law`) into leg.captured at cursor, which moves on.
  void MixInto(Leg& leg, size_t& cursor, const Bytes& line, Law law);
  void IcTick(int leg_id);
  void EnergyTick(int leg_id);
  void TransferCompleteVendor(Leg& leg, const Leg* other);
  // SMS peer of a call in the modem protocol.
  bool SmsLeg(const Leg& leg) const { return leg.b3_protocol == 7; }
  void SmsReceive(Leg& leg, const Bytes& data);
  bool SmsSend(Leg& leg, const Bytes& pdu);
  // Data B protocols (ExchangeData.cpp): blocks between a call and its loopback partner or
  // the control client.
  static bool DataLeg(const Leg& leg) { return leg.data_link; }
  // The B protocols of data calls: packet layers (T.90, ISO 8208), modems, V.110, V.120 and
  // X.75 with its own configuration. Plain HDLC without configuration stays audio, as
  // applications that compose an empty B protocol use it for voice.
  static bool IsDataBProtocol(const Bytes& bprotocol);
  void DataReceive(Leg& leg, const Bytes& data, uint16_t flags);
  void DataQueue(Leg& leg, const Bytes& data, uint16_t flags);
  void DataPump(Leg& leg);
  json DataControl(Leg& leg, const std::string& cmd, const json& req);
  // ISO 8208 between two parties of a loopback call: the caller's CONNECT_B3_REQ NCPI reaches
  // the callee in its CONNECT_B3_IND, the callee's answer the caller in CONNECT_B3_ACTIVE_IND.
  bool Iso8208Pair(const Leg& leg);
  bool Iso8208Connect(Leg& caller, const Bytes& ncpi);
  void Iso8208Answered(Leg& callee, const Bytes& ncpi, bool accepted);
  // Control commands of the services side: null when cmd is not one of them.
  json ServicesControl(Leg& leg, const std::string& cmd, const json& req);
  void Pump(Leg& leg);
  void SendBlock(Leg& leg, App& app);
  void Tick(int leg_id);
  void Enqueue(Leg& leg, const std::vector<int16_t>& pcm);
  bool PressKeys(Leg& leg, const std::string& digits);
  // T.30 fax (ExchangeFax.cpp).
  Bytes FaxNcpi(const Leg& leg, const std::string& which) const;
  uint16_t FaxReasonB3(const Leg& leg) const;
  void FaxProtocolSelected(Leg& leg);
  void FaxSenderDone(Leg& sender);
  void FaxCheckDrained(Leg& leg);
  bool FaxDeferClear(Leg& leg, uint8_t cause, bool info_cause);  // the document is still being delivered
  void FaxEndB3(Leg& leg, uint16_t reason_b3);
  json ControlFax(Leg& leg, const std::string& cmd, const json& req);
  // Control socket (ExchangeControl.cpp).
  json HandleControl(Control& c, const json& req);
  json ControlPlay(Leg& leg, const json& req);
  void Emit(json ev);
  void CheckWaits();
  bool TryFinishWait(Control& c);
  void Reply(Control& c, const json& j);
  json ApplyLogSettings();  // the ring size and the log file of the settings
  json Stats();             // late blocks, the process's CPU time and memory, the log's size

  Config cfg_;
  std::string capi_path_, control_path_;
  int capi_listen_ = -1, control_listen_ = -1, rcapi_listen_ = -1;
  int put_mode_fd_ = -1;                       // the put-mode page, handed to every registration
  // The loop's descriptor set, kept as connections come: a closed descriptor leaves it by itself.
  int epoll_fd_ = -1;
  volatile uint32_t* put_mode_ = nullptr;
  int rcapi_port_ = -1;
  std::map<int, Bytes> rcapi_in_;  // remote-CAPI connections: unread bytes
  bool running_ = true;
  Clock::time_point start_ = Clock::now();
  std::map<int, Bytes> capi_in_;                   // per connection: unread bytes
  std::map<int, uint16_t> app_by_fd_;
  std::map<uint16_t, std::unique_ptr<App>> apps_;
  uint16_t next_appl_ = 1;
  std::map<int, std::unique_ptr<Control>> controls_;
  std::map<int, std::unique_ptr<Leg>> legs_;
  std::map<uint32_t, int> leg_by_plci_;
  int next_leg_ = 1;
  std::map<int, uint8_t> next_plci_;  // per controller
  std::multimap<Clock::time_point, std::function<void()>> timers_;
  MessageLog log_;
  std::string log_file_;  // the file the log streams to now, "" = none
  uint64_t late_blocks_ = 0, paced_blocks_ = 0;  // realtime pacing: data blocks from the system
  std::vector<double> first_block_ms_;  // per offered call: its CONNECT_IND to the system's first block
  uint64_t late_at_start_ = 0;          // late blocks that follow a short one: a new announcement
  std::vector<double> late_gap_ms_;     // per late block: how long the channel had been dry
  uint64_t log_seq_ = 0;
  EventStore events_;
  std::map<std::string, json> routes_;  // called number -> script steps
  json default_route_ = json::array({"proceeding", "alerting", "wait"});
  std::map<std::string, json> conf_faults_;  // command name -> {"info"|"drop"|"delay_ms"}
  uint32_t isinstalled_calls_ = 0;
  std::set<int> stuck_;  // connections whose peer stopped reading: dropped after the current event
  std::map<std::string, json> facility_scripts_;  // "selector/function" -> network answer
  std::map<std::string, int> suspended_;          // call identity -> leg
  std::vector<Interconnect> links_;
  json info_facility_answer_ = "result";          // answer to an invoke in an INFO_REQ
};

}  // namespace sim
