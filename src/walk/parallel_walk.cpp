// The walk in parallel: a tree of the folders found, grown as each folder's
// command ends and its listing is read. Its pre-order is the order of the
// output: a cursor goes through it, writing each folder's output whole once
// its command has ended, and letting the one command it waits on flow as it
// writes. Behind the cursor, a written subtree is let go; ahead of it, a few
// folders are entered and held, ready for a command, the earliest in the
// walk's order first.
#include "walk/parallel_walk.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "command/dir_qualifies.h"
#include "command/expand.h"
#include "command/run_in_dir.h"
#include "invocation/options.h"
#include "invocation/settings.h"
#include "platform/platform.h"
#include "runner/progress.h"
#include "runner/runner.h"
#include "walk/dir_finder.h"
#include "walk/exclude.h"
#include "walk/walk_dir.h"

namespace {

struct Node {
  Node* Parent = nullptr;
  size_t Index = 0;                   // its place among its parent's children
  std::vector<uint32_t> Key;          // those places from the start down: the walk's order
  std::vector<std::unique_ptr<Node>> Children;
  size_t NextOut = 0;                 // the next child the output goes on to
  std::vector<std::string> Names;     // its subfolders, to be entered in this order
  size_t NextName = 0;
  std::string Trailer;                // a line written after all its children
  bool Listed = false;                // Names holds all it will
  bool Listable = true;               // it is listed once its command has ended
  bool Leaf = false;                  // -l: its listing found no subfolder
  std::string Path;                   // its path, as its command is told it
  std::string Level;                  // its path as its listing reads it
  std::string Rel;                    // below the start, '/' between names
  long Depth = 0;
  int Token = -1;
  bool Taken = false;                 // its turn came: its command started, or none was due
  bool Done = false;                  // and its command, if any, ended
  bool Emitted = false;
  bool Ran = false;                   // it has a command, started
  bool Noted = false;                 // what its expansion said is held in J
  bool Echoed = false;                // and -v's line of its command
  long Beside = 0;                    // the commands running when its own was started
  size_t Untaken = 0;                 // children entered whose turn has not come
  runner::Job J;
};

struct InWalkOrder {
  bool operator()(const Node* A, const Node* B) const { return A->Key < B->Key; }
};

// The key the next child of P will have.
std::vector<uint32_t> NextChildKey(const Node* P) {
  std::vector<uint32_t> Key = P->Key;
  Key.push_back(static_cast<uint32_t>(P->Children.size()));
  return Key;
}

// NextChildKey(A) < NextChildKey(B), without making them.
struct ByNextChild {
  bool operator()(const Node* A, const Node* B) const {
    size_t Common = std::min(A->Key.size(), B->Key.size());
    for (size_t I = 0; I < Common; ++I)
      if (A->Key[I] != B->Key[I]) return A->Key[I] < B->Key[I];
    uint32_t Mine = A->Key.size() > Common ? A->Key[Common] : static_cast<uint32_t>(A->Children.size());
    uint32_t Theirs = B->Key.size() > Common ? B->Key[Common] : static_cast<uint32_t>(B->Children.size());
    if (Mine != Theirs) return Mine < Theirs;
    // the shorter key has ended: it comes first
    return A->Key.size() < B->Key.size();
  }
};

std::unique_ptr<Node> Root;
Node* Cursor = nullptr;
std::set<Node*, InWalkOrder> Ready;    // entered and held, its turn to come
std::set<Node*, ByNextChild> Opening;  // listed, with subfolders still to enter
std::vector<Node*> Running;            // in the order they started
long Limit = 1;
bool SaidLimit = false;

bool Stopping = false;
bool Draining = false;
std::string StopMessage;
std::vector<uint32_t> StopAt;  // the place in the walk's order of the reason kept
volatile std::sig_atomic_t Interrupted = 0;

// The first Ctrl-C lets the commands running end; a second ends the run
// at once, as the first ends a run one at a time, once the walk has erased
// the progress line; a third, should the walk be stuck in a write, without.
void OnInterrupt(int) {
  Interrupted = Interrupted + 1;
  if (Interrupted > 1) std::signal(SIGINT, SIG_DFL);
}

void EndIfInterruptedAgain() {
  if (Interrupted < 2) return;
  progress::Clear();
  platform::EndAsInterrupted();
}

// Where a run one at a time would end: of the reasons met, the one at the
// earliest place At in the walk's order is kept for the end, as that run
// would have met it first and gone no further.
void Stop(const std::vector<uint32_t>& At, const std::string& Message) {
  if (!Stopping || (!StopMessage.empty() && At < StopAt)) {
    StopMessage = Message;
    StopAt = At;
  }
  Stopping = true;
}

std::string Printed(const char* Format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* Format, ...) {
  char Text[1024];
  va_list Args;
  va_start(Args, Format);
  std::vsnprintf(Text, sizeof Text, Format, Args);
  va_end(Args);
  return Text;
}

// As perror writes it, for the errno now.
std::string ErrorLine(const std::string& What) { return What + ": " + std::strerror(errno) + "\n"; }

Node* AddChild(Node* P) {
  auto C = std::make_unique<Node>();
  C->Parent = P;
  C->Index = P->Children.size();
  C->Key = NextChildKey(P);
  C->Depth = P->Depth + 1;
  Node* Raw = C.get();
  P->Children.push_back(std::move(C));
  return Raw;
}

// A line of the walk's own in its place among the folders' output: a
// folder passed over under --keep-going.
void AddPassOver(Node* P, const std::string& Path, const char* Reason) {
  Node* M = AddChild(P);
  M->Taken = M->Done = M->Listed = true;
  M->J.Out.Add(2, "ramble: " + Path + ": " + Reason + ", passed over\n");
  ++Outcome.PassedOver;
}

// Its folder is let go once nothing more is entered from it: a child not
// yet taken may be given back to it (see GiveBack), and costs no handle of
// its own while the children's hold it.
void ReleaseIfDone(Node* X) {
  if (X->Token > 0 && X->Done && X->Listed && X->NextName >= X->Names.size() && !X->Untaken) {
    platform::Release(X->Token);
    X->Token = -1;
  }
}

// The most folders held ready; fewer once handles ran short.
long LookAhead = 2;
// Handles ran short: the walk keeps to its order, entering a folder before
// it starts a command that comes later (see Fill).
bool HandlesShort = false;

// No handle was free for a command (ForCommand), or for a folder to hold.
void SayFewHandles(bool ForCommand) {
  HandlesShort = true;
  if (ForCommand) Limit = std::max<long>(1, runner::Running());
  LookAhead = std::min<long>(LookAhead, std::max<long>(1, static_cast<long>(Ready.size())));
  if (!ForCommand || SaidLimit) return;
  SaidLimit = true;
  progress::Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "ramble: too few handles for %ld commands at once; running %ld\n",
               Options.Jobs, Limit);
}

bool OutOfHandles(int Error) { return Error == EMFILE || Error == ENFILE; }

// No process could be made for a command while others run: as many run as
// the limit on processes allows.
bool SaidFewProcesses = false;
void SayFewProcesses() {
  Limit = std::max<long>(1, runner::Running());
  if (SaidFewProcesses) return;
  SaidFewProcesses = true;
  progress::Clear();
  std::fflush(stdout);
  std::fprintf(stderr, "ramble: too few processes for %ld commands at once; running %ld\n",
               Options.Jobs, Limit);
}

// Reads X's listing, with the decisions of the walk one at a time. False
// when it could not be read.
bool List(Node* X) {
  X->Listed = true;
  char LevelPath[BufLen];
  if (platform::MakeCurrent(X->Token, false) != 0 || !platform::GetCwd(LevelPath, BufLen)) {
    if (!Options.KeepGoing) {
      Stop(X->Key, ErrorLine(Printed("getcwd err %d", errno)));
    } else {
      std::string Path = X->Depth > 0 ? X->Path
                         : Settings.StartDir ? Settings.StartDir : Settings.InitDir;
      AddPassOver(X, Path, ReasonOf(errno));
    }
    return false;
  }
  X->Level = LevelPath;
  if (X->Depth == 0 && Options.OneFileSystem && NoteStartVolume() != 0) {
    Stop(X->Key, ErrorLine(LevelPath));
    return false;
  }
  bool IsLeaf = true;
  // -d5's lines of the listing follow the folder's output.
  std::string Notes;
  NotesHeld = &Notes;
  struct Written {
    Node* Of;
    std::string& Notes;
    ~Written() {
      NotesHeld = nullptr;
      if (!Notes.empty()) Of->J.Out.Add(2, Notes);
    }
  } WrittenAtEnd{X, Notes};
  DirFinder Finder;
  int16_t IsDir = 0;
  for (const char* Name = Finder.First(IsDir); Name; Name = Finder.Next(IsDir)) {
    if (IsDir != 1 || std::strcmp(Name, "..") == 0 || std::strcmp(Name, ".") == 0) continue;
    std::string ChildRel = X->Rel.empty() ? std::string(Name) : X->Rel + "/" + Name;
    if (!Options.Excludes.empty() && IsExcluded(Name, ChildRel.c_str())) continue;
    if (Options.OneFileSystem && OnAnotherVolume(Name)) continue;
    IsLeaf = false;
    if (DeeperThanAsked(X->Depth + 1)) continue;
    X->Names.emplace_back(Name);
  }
  bool ListingFailed = Finder.LastResult() != NO_ERROR && Finder.LastResult() != ERROR_NO_MORE_FILES;
  if (Options.KeepGoing && ListingFailed)
    X->Trailer = "ramble: " + X->Level + ": " + ReasonOf(Finder.LastResult()) + ", passed over\n";
  else if (Settings.LeavesOnly && IsLeaf && X->Depth >= Options.MinDepth)
    X->Leaf = true;
  if (!X->Names.empty()) Opening.insert(X);
  return !ListingFailed;
}

void TrailerIfLast(Node* P) {
  if (P->NextName < P->Names.size() || P->Trailer.empty()) return;
  Node* M = AddChild(P);
  M->Taken = M->Done = M->Listed = true;
  M->J.Out.Add(2, P->Trailer);
  P->Trailer.clear();
  ++Outcome.PassedOver;
}

// X's turn is over: its command ended, or none was due.
void Finish(Node* X) {
  X->Done = true;
  if (!Settings.LeavesOnly && X->Listable && !Stopping) List(X);
  if (!X->Listed) X->Listed = true;
  TrailerIfLast(X);
  ReleaseIfDone(X);
}

// X's turn is put off: it is ready again.
void Untake(Node* X) {
  X->Taken = false;
  if (X->Parent) ++X->Parent->Untaken;
  Ready.insert(X);
}

// Lets go of the folder held ready that comes last in the walk's order,
// which is the last child of its parent and has none of its own: its name
// is entered again from the parent when there are handles for it.
bool GiveBack(const Node* Keep) {
  if (Ready.empty()) return false;
  Node* R = *Ready.rbegin();
  if (R == Keep) return false;
  Node* P = R->Parent;
  if (!P || P->Token < 0 || P->Children.back().get() != R) return false;
  Ready.erase(R);
  Opening.erase(P);
  platform::Release(R->Token);
  --P->Untaken;
  P->Children.pop_back();
  --P->NextName;
  Opening.insert(P);
  return true;
}

// Under -v, the command of X as it runs, in X's output: once, however
// often its start is put off.
void Echo(Node* X, const char* Line) {
  if (Settings.Verbose && !X->Echoed) X->J.Out.Add(1, X->Path + "->" + Line + "\n");
  X->Echoed = true;
}

// X's command, Line, could not start, for Error. Where processes or
// handles ran short while others run, it is put off, ready again, and true
// is returned; else the run stops there.
bool PutOff(Node* X, const char* Line, int Error) {
  // The host may tell of a start that failed only once others started
  // beside it have ended: they count as running.
  bool Others = runner::Running() > 0 || X->Beside > 0;
  if (Error == EAGAIN && Others) {
    Untake(X);
    SayFewProcesses();
    return true;
  }
  if (OutOfHandles(Error)) {
    Untake(X);
    // Nothing running holds a handle: the folders held ready do.
    if (Others || GiveBack(X)) {
      SayFewHandles(true);
      return true;
    }
    Ready.erase(X);
    X->Taken = true;
    Error = EMFILE;
  }
  // Echoed, as one at a time echoes a command before it tries to start it.
  Echo(X, Line);
  Stop(X->Key, Printed(NotStartedText, X->Path.c_str(), std::strerror(Error)));
  Finish(X);
  return false;
}

// A command has been started: before the first, nothing of the run's has
// changed the tree, and what was entered stands as it was found.
bool AnyStarted = false;

// X was found replaced, moved or closed to entry since it was entered, for
// errno: it is left as the walk one at a time would have left it when
// entering it.
void LeaveAsItsEntryWould(Node* X) {
  std::string Name = X->Path.substr(X->Path.rfind('\\') + 1);
  if (!Options.KeepGoing) Stop(X->Key, ErrorLine(X->Depth > 0 ? Name : X->Path));
  else AddPassOver(X, X->Path, std::strerror(errno));
  X->Listable = false;
  Finish(X);
}

// Takes X's turn. False, with X ready again, when no handle is free for its
// command.
bool TakeTurn(Node* X) {
  bool Due = !Settings.LeavesOnly && X->Depth >= Options.MinDepth;
  // Read before its command, by its listing under -l or by its directory
  // test, it is found again first, as its entry one at a time would find
  // it, once a command may have changed it.
  int Gone = 0;
  if (AnyStarted && ((Settings.LeavesOnly && !X->Listed) || (Due && Settings.CheckState != 0)) &&
      platform::MakeCurrent(X->Token, true) != 0)
    Gone = errno;
  if (Settings.LeavesOnly && !Gone) {
    if (!X->Listed) {
      List(X);
      progress::Walked();
    }
    Due = X->Leaf;
    X->Path = X->Level;
  } else if (!Gone) {
    progress::Walked();
  }
  X->Taken = true;
  if (X->Parent && X->Parent->Untaken) {
    --X->Parent->Untaken;
    ReleaseIfDone(X->Parent);
  }
  if (Gone) {
    errno = Gone;
    LeaveAsItsEntryWould(X);
    return true;
  }
  // Counted as a run one at a time counts its folders, the directory test's failures too.
  bool Candidate = Due;
  if (Due && Settings.CheckState != 0)
    Due = platform::MakeCurrent(X->Token, false) == 0 && DirQualifies();
  if (!Due) {
    if (Candidate) ++Settings.Total;
    Finish(X);
    return true;
  }
  char OutBuf[BufLen];
  // What the expansion says of the folder comes before its command's
  // output, once, however often its start is put off.
  std::string Notes;
  NotesHeld = &Notes;
  ExpandStatus Expanded = ExpandSpecialArgs(X->Path.c_str(), OutBuf);
  NotesHeld = nullptr;
  if (!Notes.empty() && !X->Noted) X->J.Out.Add(2, Notes);
  X->Noted = true;
  switch (Expanded) {
    case ExpandStatus::Done:
      break;
    case ExpandStatus::TooLong:
      Stop(X->Key, Printed(CommandTooLongText,
                           X->Path.c_str(), BufLen - 1));
      Finish(X);
      return true;
    case ExpandStatus::NeverEnds:
      Stop(X->Key,
           Printed(NeverEndsText, X->Path.c_str()));
      Finish(X);
      return true;
  }
  bool FolderGone = false;
  X->Beside = runner::Running();
  AnyStarted = true;
  if (!runner::Start(X->J, X->Token, OutBuf, FolderGone)) {
    if (FolderGone) {
      LeaveAsItsEntryWould(X);
      return true;
    }
    return !PutOff(X, OutBuf, errno);
  }
  ++Settings.Total;
  X->Ran = true;
  Echo(X, OutBuf);
  Running.push_back(X);
  progress::Started();
  return true;
}

// Whether X, held ready, waits for a folder to be entered first, which
// comes before it in the walk's order, while handles are short and commands
// run: a command started out of its turn would leave its folder held,
// waiting for its subfolders' turn, where it could have been given back.
bool EntryFirst(const Node* X) {
  return HandlesShort && runner::Running() > 0 && !Opening.empty() &&
         !(X->Key < NextChildKey(*Opening.begin()));
}

// Enters Name below P, the current folder. Where handles ran short, the
// folder held ready that comes last in the walk's order gives way, as long
// as it comes after Name. Returns 0, or -1 with errno set.
int EnterGivingWay(Node* P, const std::string& Name) {
  for (;;) {
    if (platform::EnterChild(Name.c_str()) == 0) return 0;
    int Error = errno;
    if (!OutOfHandles(Error) || Ready.empty() || !(NextChildKey(P) < (*Ready.rbegin())->Key) ||
        !GiveBack(nullptr)) {
      errno = Error;
      return -1;
    }
    HandlesShort = true;
  }
}

// Enters P's next subfolder and holds it, ready. False, with nothing
// changed, when no handle is free for it.
bool EnterNext(Node* P) {
  Opening.erase(P);
  const std::string& Name = P->Names[P->NextName];
  bool LevelGone = false;
  // P is found again by its name, as the walk one at a time changes back to it.
  if (platform::MakeCurrent(P->Token, true) != 0) {
    if (!Options.KeepGoing) Stop(NextChildKey(P), ErrorLine(P->Level));
    else AddPassOver(P, P->Level, std::strerror(errno));
    LevelGone = true;
  } else if (EnterGivingWay(P, Name) != 0) {
    if (OutOfHandles(errno) && (runner::Running() > 0 || !Ready.empty())) {
      Opening.insert(P);
      if (runner::Running() > 0) SayFewHandles(false);
      return false;
    }
    if (!Options.KeepGoing) Stop(NextChildKey(P), ErrorLine(Name));
    else AddPassOver(P, Joined(P->Level.c_str(), Name.c_str()), std::strerror(errno));
  } else if (Options.OneFileSystem && HereOnAnotherVolume()) {
    // mounted on since its look: left out, as it would have been then
  } else {
    int Token = platform::HoldCurrent();
    if (Token < 0) {
      if (OutOfHandles(errno) && (runner::Running() > 0 || !Ready.empty())) {
        Opening.insert(P);
        if (runner::Running() > 0) SayFewHandles(false);
        return false;
      }
      Stop(NextChildKey(P), ErrorLine(Name));
    } else {
      Node* C = AddChild(P);
      ++P->Untaken;
      C->Token = Token;
      C->Path = Joined(P->Level.c_str(), Name.c_str());
      C->Rel = P->Rel.empty() ? Name : P->Rel + "/" + Name;
      // Below the deepest depth asked for, a folder is listed only to tell a leaf.
      C->Listable = Settings.LeavesOnly || !DeeperThanAsked(C->Depth + 1);
      Ready.insert(C);
    }
  }
  ++P->NextName;
  if (LevelGone || Stopping) P->NextName = P->Names.size();
  if (P->NextName < P->Names.size()) Opening.insert(P);
  TrailerIfLast(P);
  ReleaseIfDone(P);
  return true;
}

void Fill() {
  for (bool Moved = true; Moved && !Stopping;) {
    Moved = false;
    // Output held in files waits for its turn: no more start while 2N
    // files are held, so that their handles stay bounded whatever the
    // command the output waits on takes (what memory holds is bounded by
    // itself). With nothing running, the earliest folder starts all the
    // same: it is the one they wait on.
    while (!Ready.empty() && runner::Running() < Limit && !Stopping && !Interrupted &&
           (runner::Running() == 0 || runner::FilesHeld() < 2 * Limit) &&
           !EntryFirst(*Ready.begin())) {
      Node* X = *Ready.begin();
      Ready.erase(Ready.begin());
      if (!TakeTurn(X)) break;
      Moved = true;
    }
    while ((static_cast<long>(Ready.size()) < LookAhead || (!Ready.empty() && EntryFirst(*Ready.begin()))) &&
           !Opening.empty() && !Stopping) {
      if (!EnterNext(*Opening.begin())) break;
      Moved = true;
    }
  }
}

// What the command of X came to, counted in the walk's order.
void Account(Node* X) {
  if (!X->Ran) return;
  ++Outcome.Ran;
  if (X->J.Status != 0 && Options.Summary) Outcome.Failed.emplace_back(X->Path, X->J.Status);
}

void LetGo(Node* X) {
  if (X->Token > 0) platform::Release(X->Token);
  X->Token = -1;
  Ready.erase(X);
  Opening.erase(X);
}

// Writes what is due, in the walk's order, as far as it can.
void Emit() {
  while (Cursor) {
    Node* X = Cursor;
    if (!X->Emitted) {
      if (X->J.Running) {
        X->J.Out.Flow();
        return;
      }
      if (!X->Done && !Draining) return;
      if (X->Done) Account(X);
      X->J.Out.Flow();
      X->Emitted = true;
    }
    if (X->NextOut < X->Children.size()) {
      Cursor = X->Children[X->NextOut++].get();
      continue;
    }
    bool Whole = X->Done && X->Listed && X->NextName >= X->Names.size();
    if (!Whole && !Draining) return;
    Node* Up = X->Parent;
    LetGo(X);
    if (Up) Up->Children[X->Index].reset();
    else Root.reset();
    Cursor = Up;
  }
}

void TakeEnded() {
  std::vector<Node*> Ended;
  for (Node* X : Running)
    if (X->J.Ended) Ended.push_back(X);
  if (Ended.empty()) return;
  Running.erase(std::remove_if(Running.begin(), Running.end(), [](Node* X) { return X->J.Ended; }),
                Running.end());
  std::sort(Ended.begin(), Ended.end(), InWalkOrder());
  for (Node* X : Ended) {
    if (int Error = X->J.StartError) {
      // Found only now not to have started: as if its start had failed then.
      X->Ran = false;
      --Settings.Total;
      progress::NotStarted();
      X->J.Ended = false;
      X->J.StartError = 0;
      PutOff(X, "", Error);
      continue;
    }
    int Result = X->J.Status;
    progress::Ended(Result != 0);
    if (Result != 0 && Options.FailFast)
      Stop(X->Key,
           Printed(ReturnedInText, Result, X->Path.c_str()));
    if (Result == 255) Stop(X->Key, Printed(ReturnedText, Result));
    Finish(X);
  }
}

}  // namespace

void ParallelWalk() {
  Limit = Options.Jobs;
  LookAhead = 2 * Limit;
  runner::SetJobs(Limit);
  // The commands get Ctrl-C from the terminal themselves; the walk stops
  // starting more, and ends by the signal once what ran is written.
  void (*Before)(int) = std::signal(SIGINT, OnInterrupt);
  if (Before == SIG_IGN) std::signal(SIGINT, SIG_IGN);
  Root = std::make_unique<Node>();
  Cursor = Root.get();
  Root->Token = platform::HoldCurrent();
  if (Root->Token < 0) {
    std::perror(Settings.StartDir ? Settings.StartDir : Settings.InitDir);
    platform::ChDir(Settings.InitDir);
    std::exit(1);
  }
  Root->Path = Settings.StartDir ? Settings.StartDir : Settings.InitDir;
  if (!Settings.LeavesOnly && Options.MinDepth > 0) {
    Root->Taken = true;
    Finish(Root.get());
  } else {
    Ready.insert(Root.get());
  }
  for (;;) {
    if (Interrupted) Stopping = true;
    if (!Stopping) Fill();
    Emit();
    if (!Cursor) break;
    if (runner::Running() == 0 && (Stopping || (Ready.empty() && Opening.empty()))) break;
    if (runner::Running() > 0) runner::Wait(100);
    EndIfInterruptedAgain();
    TakeEnded();
    progress::Oldest(Running.empty() ? std::string() : Running.front()->Path);
    progress::Draw();
  }
  Draining = true;
  Emit();
  progress::Clear();
  NoteOutput(std::fflush(stdout));
  if (Interrupted) platform::EndAsInterrupted();
  if (Before != SIG_IGN) std::signal(SIGINT, Before);
  if (Stopping && !StopMessage.empty()) {
    std::fputs(StopMessage.c_str(), stderr);
    platform::ChDir(Settings.InitDir);
    std::exit(1);
  }
}
