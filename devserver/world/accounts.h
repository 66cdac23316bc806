#pragma once
// The sample world's accounts: users (phone and password, WeChat and Weibo
// accounts), their profiles, lives and top givers, sessions (login keys), the SMS and
// picture codes the server "sends", and the relations between users (follows and
// blacklist). It answers the accounts commands with real state: a registered phone
// stays registered, a follow shows in both users' lists, a blacklist entry is what
// the private-message relay and the rooms ask through isBlacklisted.
//
//   auto accounts = devserver::world::accountsOf(server);
//   accounts->addUser(SampleAccount("20001").withPhone("13900000001", "secret1").named("小白"));
//   accounts->lastCodeFor("13900000001");           // the SMS code last sent there
//
// Every method is safe from any thread (the server answers on its own threads).

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "devserver/world/AddressWindows.h"
#include "devserver/world/SampleWorld.h"
#include "os/core/Value.h"

namespace devserver {
class DevServer;
class ImRelay;
struct CallRecord;
}  // namespace devserver

namespace devserver::world {

// One account of the world, with what the accounts commands read and change.
struct SampleAccount {
  explicit SampleAccount(std::string uid) : uid(std::move(uid)) {}

  std::string uid;
  std::string phone, password;       // a phone account when the phone is set
  int srcType = 0;                    // 1 WeChat, 3 Weibo account
  std::string vendorNumber;           // the vendor account it was made with (or given by the world)
  // Vendor accounts a signed-in session bound to it since (vendor -> account), one
  // per vendor: each signs in as this user until a reset by a text code releases it.
  std::map<int, std::string> boundVendors;
  std::string name;
  int gender = 0;                     // 1 male, 2 female, 0 never chosen
  int level = 1;
  int valid = 0;                      // non-zero: banned
  std::string head, headHD, about, city;
  // The profile's extra facts ("userInfo" of "user.info").
  std::string birday;
  int starSign = 0;
  int age = 0;
  std::string emotionState, mateSelection, hometown, job;
  bool notice = true;
  // Live state and counters.
  std::int64_t live = 0;              // the current live's id
  int liveType = 0;                   // 0 not live, 1 live, 2 private live
  std::string pullRtmp;
  std::int64_t jewel = 0, score = 0, jewelSend = 0, scoreReceive = 0;
  std::vector<SampleLive> lives;      // (each entry's anchor is filled from the account)
  os::Array giftTop;                  // {"head", "level", "name", "value"}, and "uid" for a user of the world
  bool asksPictureCode = false;       // every phone sign-in needs the picture code
  std::vector<std::string> loginKeys; // its sessions' keys, oldest first; none while signed out

  SampleAccount& withPhone(std::string p, std::string pwd) { phone = std::move(p); password = std::move(pwd); return *this; }
  SampleAccount& withVendor(int src, std::string number) { srcType = src; vendorNumber = std::move(number); return *this; }
  SampleAccount& named(std::string n) { name = std::move(n); return *this; }
  SampleAccount& gendered(int g) { gender = g; return *this; }
  SampleAccount& atLevel(int l) { level = l; return *this; }
  SampleAccount& signedIn(std::string key) { loginKeys = {std::move(key)}; return *this; }
  SampleAccount& liveNow(std::int64_t liveId, int type, std::string rtmp) {
    live = liveId; liveType = type; pullRtmp = std::move(rtmp); return *this;
  }
  SampleAccount& withLive(SampleLive l) { lives.push_back(std::move(l)); return *this; }
};

class Accounts {
 public:
  static constexpr std::size_t kPageSize = 20;
  // Wrong passwords in a row after which a phone sign-in needs the picture code.
  static constexpr int kWrongPasswordsBeforePictureCode = 3;
  // Sign-ins of one account with its right password in a window, after which each
  // needs the picture code too until the window ends: whoever knows the password signs
  // in no faster than a person reads pictures, so no script floods the world (and the
  // broker) with sign-ins ending one another.
  static constexpr int kSignInsBeforePictureCode = 30;
  static constexpr double kSignInWindowSeconds = 600;

  // ---- users ----
  // The world's set-up: the account, whole, as one of the world's own (a sample
  // account), in place of any with its uid. Nothing at run time writes a whole
  // account: a copy written back would undo whatever was written meanwhile.
  void addUser(SampleAccount user);
  // Added with addUser (not registered through "user.register").
  bool isSampleAccount(const std::string& uid) const;
  std::optional<SampleAccount> user(const std::string& uid) const;
  std::optional<SampleAccount> userByPhone(const std::string& phone) const;
  std::vector<std::string> uids() const;
  // The user's level rose (experience earned): every screen that shows it agrees.
  void setLevel(const std::string& uid, int level);
  // ---- a user's lives: each write changes only what it names, in place ----
  // The live `uid` is on the air in from the app now (0: none), its kind (1 live, 2
  // private) and play address: her account's live-now fields. Going on the air ends
  // every other live of her list that says it runs (a live the world began with her on
  // the air in): their ids.
  std::vector<std::int64_t> setLiveNow(const std::string& uid, std::int64_t liveId, int liveType,
                                       const std::string& pullRtmp);
  // Takes live `liveId`, ended, out of her list: "" when done, else why not.
  std::string deleteListedLive(const std::string& uid, std::int64_t liveId);
  // The live of a user's list with that id, and whose list holds it.
  std::optional<std::pair<std::string, SampleLive>> listedLive(std::int64_t liveId) const;
  // The live with that id when it is a user's live of her list that says it runs (the
  // first such user's), her as its anchor: listedLivesOnTheAir() found by id.
  std::optional<SampleLive> listedLiveOnTheAir(std::int64_t liveId) const;
  // Each user's live of her list that says it runs, her as its anchor.
  std::vector<SampleLive> listedLivesOnTheAir() const;
  // The same of one user alone (none, or her one).
  std::vector<SampleLive> listedLivesOnTheAir(const std::string& uid) const;
  // The user whose live-now field names `liveId` ("" for none).
  std::string anchorOfLiveNow(std::int64_t liveId) const;
  // The user's picture address, or the drawn face the world serves for them.
  std::string headOf(const SampleAccount& u, bool large = false) const;
  // A person's entry of a list (a room's watchers, a home page's givers): `entry` with
  // the user's "name", "level" and "head" when `uid` is a user of the world.
  os::Dictionary personEntry(const std::string& uid, os::Dictionary entry) const;

  // ---- relations ----
  // Every call below finds what it asks through the relations' indexes (a user's
  // follows, fans and blacklist, her counts of fans and follows): none walks every
  // follow.
  void follow(const std::string& from, const std::string& to);
  bool follows(const std::string& from, const std::string& to) const;
  // `owner` put `other` on the blacklist.
  void block(const std::string& owner, const std::string& other);
  bool isBlacklisted(const std::string& owner, const std::string& other) const;
  // Each in order of uid.
  std::vector<std::string> followsOf(const std::string& uid) const;
  std::vector<std::string> fansOf(const std::string& uid) const;
  std::vector<std::string> blacklistOf(const std::string& uid) const;

  // ---- codes the server sent ----
  struct SentCode {
    std::string phone;
    int type = 0;      // "user.phone" type: 1 registration, 7 password
    std::string code;  // as it would read in the text message (may begin with 0)
    double sentAt = 0;  // seconds on `clock`
  };
  // A code lives this long and ends at its first wrong guess: a guesser needs a text
  // for every guess, and the owner's next code is never refused for a stranger's
  // guesses. A number gets one text per kTextCountdownSeconds (the app's resend
  // countdown) and kTextsPerNumberPerDay in a day that anyone may ask for; past those,
  // a registered number's reset text goes only to its owner: to an address where a
  // person has just read the account's sign-in picture code (the sign-in asks it while
  // the number's texts of the day are used up) or to a session of the account, so a
  // stranger's texts never lock the owner out.
  static constexpr double kCodeLifetimeSeconds = 300;
  static constexpr double kTextCountdownSeconds = 60;
  static constexpr int kTextsPerNumberPerDay = 10;
  static constexpr double kDaySeconds = 24 * 3600;
  // Texts one client address may ask for in kTextWindowSeconds, to any numbers; once
  // kTextsOverall have gone out in the window, an address gets only its first
  // kTextsPerAddressOnceBusy (one person's registration and reset).
  static constexpr int kTextsPerAddress = 20;
  static constexpr int kTextsOverall = 200;
  static constexpr int kTextsPerAddressOnceBusy = 3;
  static constexpr double kTextWindowSeconds = 3600;
  // Wrong SMS codes one client address may give in kGuessWindowSeconds; once
  // kWrongCodesOverall have been given in the window, an address whose own wrong
  // codes have reached kWrongCodesPerAddressOnceBusy is refused too. Past its bound,
  // an address's checks of codes are refused until its window has passed; an address
  // that has given few wrong codes is never refused for the others' guesses.
  static constexpr int kWrongCodesPerAddress = 10;
  static constexpr int kWrongCodesOverall = 100;
  static constexpr int kWrongCodesPerAddressOnceBusy = 3;
  static constexpr double kGuessWindowSeconds = 3600;
  // Misreadings of a sign-in's picture code after which it ends (a wrong password
  // ends it too).
  static constexpr int kMisreadingsPerPicture = 3;
  // Each asker of an account's sign-in (a client address and the device its request
  // names) reads a picture of its own, for kPictureLifetimeSeconds: misreadings end
  // only the misreader's own picture, never the one the owner is reading elsewhere.
  // An address holds kPicturesPerAddress at once; it may misread kMisreadingsPerAddress
  // times in kMisreadingWindowSeconds, and once everyone's misreadings have reached
  // kMisreadingsOverall, only kMisreadingsPerAddressOnceBusy. Past its bound, the
  // address's sign-ins that ask the picture are refused until its window has passed.
  static constexpr double kPictureLifetimeSeconds = 600;
  static constexpr int kPicturesPerAddress = 8;
  static constexpr int kMisreadingsPerAddress = 30;
  static constexpr int kMisreadingsOverall = 300;
  static constexpr int kMisreadingsPerAddressOnceBusy = 6;
  static constexpr double kMisreadingWindowSeconds = 3600;
  // Seconds the codes' lifetimes and the texts' bounds are read from (real time when
  // unset): tests move it.
  std::function<double()> clock;
  std::vector<SentCode> sentCodes() const;
  std::optional<std::string> lastCodeFor(const std::string& phone) const;
  // The code the picture of an account's sign-in shows to a client at `address`, while
  // one is asked (the newest of any asker when `address` is ""); the account named by
  // its phone or its uid.
  std::optional<std::string> pictureCodeFor(const std::string& number, const std::string& address = "") const;
  // The counts of wrong SMS codes kept (one per client address that gave one in the
  // window): the guesses themselves are never kept.
  std::size_t wrongGuessRecords() const;

  // ---- sessions ----
  // Random bytes of a session key handed out at a sign-in.
  static constexpr std::size_t kSessionKeyBytes = 32;
  // Every sign-in opens a session of its own, with a key and a sign-in id (a number
  // that grows with each sign-in: the microseconds of its time). Every sign-in is the
  // app's (its messaging connections carry one tag), and the newest sign-in of an
  // account is the one that stays: a sign-in ends the account's older session. A
  // sign-out ends its own session, a password reset every one but the session it
  // came from. An app whose session a newer sign-in ended is told so when it calls
  // (kSignedInElsewhereResult), and every session's end is told to the sign-in
  // observer (the relay, which tells the broker).
  static constexpr std::int64_t kSignedInElsewhereResult = 121;
  static constexpr const char* kSignedInElsewhereText = "您的账号在另一台设备登录";
  // Keys a newer sign-in ended that a user's refusals still recognise.
  static constexpr std::size_t kReplacedKeysKept = 8;
  // Accounts one client address may make (registrations, first vendor sign-ins) in
  // kNewAccountWindowSeconds.
  static constexpr std::size_t kNewAccountsPerAddress = 5;
  static constexpr double kNewAccountWindowSeconds = 3600;
  // The key the world's own users (its room traffic) speak with: made from a secret
  // that never leaves the process.
  std::string internalKeyFor(const std::string& uid) const;
  bool isSignedIn(const std::string& uid, const std::string& loginKey) const;
  // The sign-in id of `uid`'s session `loginKey`; "" when it is none.
  std::string signInOf(const std::string& uid, const std::string& loginKey);
  // Whether the sign-in is still on.
  bool signInHolds(const std::string& uid, const std::string& signIn) const;
  // Whether `loginKey` was a session of `uid` that a newer sign-in ended.
  bool signedInElsewhere(const std::string& uid, const std::string& loginKey) const;
  // Told of every sign-in that ends (the user, its id), with the accounts' lock held.
  void setSignInObserver(std::function<void(const std::string& uid, const std::string& signIn)> f);
  // The storage service received a head picture of a signed-in user: it becomes the
  // user's head (and large head). False for an unknown session.
  bool headUploaded(const std::string& uid, const std::string& loginKey, const std::string& url);

  // The command handlers (installed by installAccounts).
  os::Value answer(const CallRecord& call);

  // ---- vendor accounts ----
  // Whether the vendor's sign-in service gave `token` for the account `number` of
  // vendor `srcType` (1 WeChat, 2 QQ, 3 Weibo), still valid and not used; `use` uses
  // it up. Set by installVendor; without it no vendor sign-in is taken.
  std::function<bool(int srcType, const std::string& number, const std::string& token, bool use)> vendorConsent;
  enum class Binding { Bound, AlreadyYours, TakenByOther, NotSignedIn };
  // Binds the vendor account to `uid` for its session `loginKey`: its next sign-in
  // finds that user. The binding stands beside the account's own vendor (the one it
  // was made with) and in place of an earlier binding of that vendor. The session is
  // read in the same step: a binding whose session a reset or a newer sign-in has
  // just ended binds nothing. A password reset ("user.password") releases every
  // binding, whoever made it (whoever knew the old password may have bound his
  // own), and its answer names the vendors released ("unboundSrcTypes", their
  // srcTypes) so the app can tell her.
  Binding bindVendor(const std::string& uid, const std::string& loginKey, int srcType, const std::string& number);

  // Told of every change of the blacklist (owner, other, now blacklisted): the
  // private-message relay keeps its refusals in step through it. The entries that
  // stand already go to `present` when given, else to `f` as additions.
  void setBlacklistObserver(std::function<void(const std::string& owner, const std::string& other, bool blacklisted)> f,
                            std::function<void(const std::string& owner, const std::string& other)> present = nullptr);

  // The picture of a sign-in code while the code lasts (a PNG), by its path.
  std::optional<std::string> codePictureAt(const std::string& path) const;

  // Tests that ask for known keys (WorldSettings::fixtureSessions): a sample account
  // signs in with its known key (sampleLoginKeyFor). Set by installAccounts.
  bool knownKeys = false;
  // Set by installAccounts: where the server is and where lines are logged.
  std::function<std::string()> baseURL;
  // Set by installAccounts: a live's entry of the lists, as the rooms count it.
  std::function<os::Dictionary(const SampleLive&)> listEntry;
  std::function<void(const std::string& line)> log;

 private:
  using Lock = std::lock_guard<std::recursive_mutex>;
  SampleAccount* find(const std::string& uid);
  const SampleAccount* find(const std::string& uid) const;
  // Adds u's live of her list that says it runs, her as its anchor (mutex held).
  void listedLiveOnTheAir(const SampleAccount& u, std::vector<SampleLive>& out) const;
  SampleAccount* findByPhone(const std::string& phone);
  SampleAccount* findByNumber(const std::string& number);  // phone or uid
  const SampleAccount* findByNumber(const std::string& number) const;
  SampleAccount* findByVendor(int srcType, const std::string& number);
  SampleAccount* session(const CallRecord& call, const os::Dictionary& params);
  static bool holdsSession(const SampleAccount& u, const std::string& key);
  // Ends u's session `key` (mutex held); `replaced`: by a newer sign-in.
  void endSession(SampleAccount& u, const std::string& key, bool replaced);
  // Takes a place for a new account made from `address`; false past the bound.
  bool admitNewAccount(const std::string& address);

  os::Dictionary userDict(const SampleAccount& u) const;
  os::Dictionary valueDict(const SampleAccount& u) const;
  os::Dictionary rowDict(const SampleAccount& u) const;
  // The reply of a sign-in (with the session's key when given).
  os::Dictionary accountReply(const SampleAccount& u, const std::optional<std::string>& loginKey) const;
  // Opens a new session of `u` and answers with its key.
  os::Dictionary signedInReply(SampleAccount& u, bool withRecommended);
  // Users worth following for `u`, who follows nobody: a page of kPageSize, the most
  // followed first (ties: the lower uid), never herself, a banned account, one whose
  // every sign-in asks the picture code, one blocked either way or one she follows.
  // Read from the ranking of the users by fans, as far as the page needs.
  os::Array recommendedFor(const SampleAccount& u) const;
  std::string newCode(int digits);
  double now() const;
  // Whether `given` is the live SMS code of `type` last sent to `number`, checked for
  // a client at `address`; a wrong guess ends the code and counts against the address
  // (and, for a registration code, against everyone). `consume`: a right code is used up.
  bool takeCode(const std::string& number, int type, const os::Value& given, bool consume, const std::string& address,
                std::string& refusal);
  // Forgets the codes, text records and guess counts past their time at `t`.
  void dropLapsed(double t);
  // Takes a text of `type` to `number` asked from `address` at `t` (by the signed-in
  // user `signedIn`, or "") by the countdown, the number's daily bound and the
  // address's bounds; "" or why not.
  std::string admitText(const std::string& number, int type, const std::string& address, const std::string& signedIn,
                        double t);
  // Whether the number's texts anyone may ask for today are used up.
  bool textsUsedUp(const std::string& number) const;
  std::string newUid();

  os::Value login(const CallRecord& call, const os::Dictionary& p);
  os::Value phoneCommand(const CallRecord& call, const os::Dictionary& p);
  os::Value registerUser(const CallRecord& call, const os::Dictionary& p);
  os::Value password(const CallRecord& call, const os::Dictionary& p);
  os::Value relationsHandle(const CallRecord& call, const os::Dictionary& p);
  os::Value getRelations(const CallRecord& call, const os::Dictionary& p);
  os::Value info(const CallRecord& call, const os::Dictionary& p);
  os::Value infoFree(const CallRecord& call, const os::Dictionary& p);
  os::Value update(const CallRecord& call, const os::Dictionary& p);
  os::Value loginOut(const CallRecord& call, const os::Dictionary& p);
  os::Value loginCheck(const CallRecord& call, const os::Dictionary& p);

  // The lock is held only for what a call reads or writes of the accounts and the
  // replies it builds of them: each found through an index, none by a walk of every
  // account or follow.
  mutable std::recursive_mutex mutex_;
  std::set<std::string> sampleUids_;
  std::vector<SampleAccount> users_;  // in the order they joined the world; never removed
  std::set<std::pair<std::string, std::string>> follows_;  // (from, to)
  std::set<std::pair<std::string, std::string>> fans_;     // (to, from): follows_ the other way round
  std::set<std::pair<std::string, std::string>> blacks_;   // (owner, other)
  // How many fans, follows and friends (follows both ways) each uid has (none: absent).
  std::map<std::string, std::size_t> fanCounts_, followCounts_, friendCounts_;
  // Every user by her count of fans, the most followed first (ties: the lower uid).
  struct MostFollowedFirst {
    bool operator()(const std::pair<std::size_t, std::string>& a, const std::pair<std::size_t, std::string>& b) const;
  };
  std::set<std::pair<std::size_t, std::string>, MostFollowedFirst> byFans_;
  // The users' indexes, each a place in users_ (the first of a key's places is the one
  // a walk in order would find): by uid, phone, vendor account, the lives of their
  // lists and their live-now field; those whose account says they are on the air and
  // those whose list has a live that says it runs; the highest numeric uid.
  std::map<std::string, std::size_t> byUid_;
  std::map<std::string, std::set<std::size_t>> byPhone_;
  std::map<std::pair<int, std::string>, std::set<std::size_t>> byVendor_;
  std::map<std::int64_t, std::set<std::size_t>> byListedLive_, byLiveNow_;
  std::set<std::size_t> onTheAir_, listingOnTheAir_;
  std::int64_t topUid_ = 20000;
  // A new user, indexed (mutex held).
  SampleAccount& addAccount(SampleAccount u);
  // Adds the user at `at` to the indexes, or takes her out of them: around every change
  // of what they index (mutex held).
  void indexUser(std::size_t at, bool add);
  // The follows change only through these, which keep the fans' side, the counts and
  // the ranking with them (mutex held).
  void addFollow(const std::string& from, const std::string& to);
  void dropFollow(const std::string& from, const std::string& to);
  void countFan(const std::string& uid, bool more);
  std::size_t fanCount(const std::string& uid) const;
  std::size_t followCount(const std::string& uid) const;
  std::size_t friendCount(const std::string& uid) const;
  // The live code of each number and type, and the order they were sent in (to drop
  // the lapsed ones without looking at every code).
  std::map<std::pair<std::string, int>, SentCode> codes_;
  std::deque<std::pair<double, std::pair<std::string, int>>> codesSent_;
  // Each number's texts: the last one's time of each kind (registration, reset) and
  // the count of its day.
  struct Texts {
    double last[2] = {-kDaySeconds, -kDaySeconds};
    double dayStart = 0;
    int count = 0;
  };
  std::map<std::string, Texts> texts_;
  std::deque<std::pair<double, std::string>> textDays_;  // (day start, number), in order
  std::set<std::string> checkedCodes_;                     // phones whose registration code passed
  struct PictureCode {
    std::string code;
    std::string path;
    std::string png;
    int wrong = 0;
    double madeAt = 0;
  };
  // Who reads a picture and for which account: (client address, device, uid).
  using PictureAsker = std::tuple<std::string, std::string, std::string>;
  void dropPicture(std::map<PictureAsker, PictureCode>::iterator it);
  int picturesHeldBy(const std::string& address) const;
  // Texts asked for and wrong SMS codes given, by client address.
  AddressWindows textsByAddress_{{.perAddress = kTextsPerAddress,
                                  .overall = kTextsOverall,
                                  .perAddressOnceBusy = kTextsPerAddressOnceBusy,
                                  .seconds = kTextWindowSeconds}};
  AddressWindows wrongCodes_{{.perAddress = kWrongCodesPerAddress,
                              .overall = kWrongCodesOverall,
                              .perAddressOnceBusy = kWrongCodesPerAddressOnceBusy,
                              .seconds = kGuessWindowSeconds}};
  // (uid, client address) -> when a person there read the account's sign-in picture
  // code: worth one reset text past the number's texts of the day, for a code's lifetime.
  std::map<std::pair<std::string, std::string>, double> picturesRead_;
  // The pictures asked, by asker and account (uid, whatever number names it at the
  // sign-in); their paths; the order they were drawn in (to drop the lapsed ones).
  std::map<PictureAsker, PictureCode> pictureCodes_;
  std::map<std::string, PictureAsker> picturePaths_;
  std::deque<std::pair<double, PictureAsker>> picturesDrawn_;
  // Misread picture codes, by client address.
  AddressWindows misreadings_{{.perAddress = kMisreadingsPerAddress,
                               .overall = kMisreadingsOverall,
                               .perAddressOnceBusy = kMisreadingsPerAddressOnceBusy,
                               .seconds = kMisreadingWindowSeconds}};
  std::map<std::string, int> wrongPasswords_;         // uid -> wrong passwords in a row
  // Sign-ins by password, by uid (an account's own count: never "busy" for others).
  AddressWindows signIns_{{.perAddress = kSignInsBeforePictureCode,
                           .overall = kSignInsBeforePictureCode,
                           .perAddressOnceBusy = kSignInsBeforePictureCode,
                           .seconds = kSignInWindowSeconds}};
  std::map<std::string, std::deque<std::chrono::steady_clock::time_point>> newAccounts_;  // address -> when
  std::function<void(const std::string&, const std::string&, bool)> blacklistObserver_;
  // The sign-in id of each session (uid, key), given when first asked; the keys a newer
  // sign-in ended, by user, newest last.
  std::map<std::pair<std::string, std::string>, std::string> signInIds_;
  std::map<std::string, std::deque<std::string>> replacedKeys_;
  std::function<void(const std::string&, const std::string&)> signInObserver_;
  void blacklistChanged(const std::string& owner, const std::string& other, bool blacklisted);
  std::uint64_t counter_ = 0;
  const std::string internalSecret_ = randomSecret();
  static std::string randomSecret();
};

// The accounts of a server with the sample world (null without it).
std::shared_ptr<Accounts> accountsOf(const DevServer& server);

// The signed-in caller of a request: its uid when the common fields carry a valid
// session (a key the server handed out at a sign-in and keeps, or a key of the
// world's own users); "" otherwise.
std::string signedInCaller(const DevServer& server, const CallRecord& call);
// Whether `loginKey` is a valid session of `uid`, by the same rule (for sessions
// named elsewhere than in the common fields, e.g. an upload's callback).
bool isSignedInSession(const DevServer& server, const std::string& uid, const std::string& loginKey);

// What a messaging signature issued to `uid` for `loginKey` names (broker/ChatSign.h),
// read with the key's check in one step: the sign-in of a person's session, the
// world's mark (imsign::kWorldSignIn) for a key of the world's own users, nothing for
// any other key (one whose sign-in ended too).
std::optional<std::string> signatureSignIn(const DevServer& server, const std::string& uid,
                                           const std::string& loginKey);

// The key a part of the world uses to call another part's commands as one of the
// world's own users (see isSignedInSession); "" without the sample world.
std::string internalSessionKey(const DevServer& server, const std::string& uid);

// Keeps the private-message relay's refusals in step with the world's blacklist (its
// entries now and every change), and tells the other user of every change as the
// server's type-60 message (its "uid" the user whose relation changed, its "body" the
// recipient's new "isBlack" value). The relay must outlive the server's answering, or
// be let go with accountsOf(server)->setBlacklistObserver(nullptr).
void relayBlacklist(const DevServer& server, ImRelay& relay);

// Tells the relay of every sign-in that ends (it tells the broker, which ends the
// sign-in's connections) and lets it ask whether a writer's sign-in still holds. The
// relay must outlive the server's answering, or be let go with
// accountsOf(server)->setSignInObserver(nullptr).
void relaySignIns(const DevServer& server, ImRelay& relay);
// The refusal of a call from a session a newer sign-in ended, or of any other call
// without a valid session.
os::Dictionary sessionRefusal(const DevServer& server, const std::string& uid, const std::string& loginKey);

}  // namespace devserver::world
