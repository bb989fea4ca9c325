// Folders held as tokens, each with the chain above it, so that a walk in
// parallel can keep several ready for their commands at once: the same on
// every host, over the host's own drives and chains. Hosts include this;
// the program's logic does not.
//
// A host gives, in its namespace: CurrentChain(State, D), and Take(State,
// D, Way, Depth, How), its one way to a held folder, with Use::Here (by its
// handle, as it stands) and Use::Look (once its name has been found to lead
// to it).
#pragma once

#include <cerrno>
#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

template <typename HostState, typename Chain, typename Use>
class HeldTokens {
 public:
  struct Token {
    int Drive = -1;
    Chain Way;  // ends at the folder held
  };

  // Token N, or null for one never handed out or let go.
  Token* Of(int N) {
    if (N < 1 || static_cast<std::size_t>(N) > Tokens.size() || !Tokens[N - 1]) return nullptr;
    return Tokens[N - 1].get();
  }

  // Holds the current directory of State: a token above 0, or -1 with errno set.
  int HoldCurrent(HostState& State) {
    if (State.Current < 0) {
      errno = State.StartError;
      return -1;
    }
    auto& D = State.Drives[State.Current];
    Chain& Way = CurrentChain(State, D);
    if (Way.Empty() || !Take(State, D, Way, D.Depth, Use::Here)) return -1;
    auto T = std::make_unique<Token>();
    T->Drive = State.Current;
    T->Way.CopyPrefix(Way, D.Depth + 1);
    for (std::size_t I = 0; I < Tokens.size(); ++I)
      if (!Tokens[I]) {
        Tokens[I] = std::move(T);
        return static_cast<int>(I + 1);
      }
    Tokens.push_back(std::move(T));
    return static_cast<int>(Tokens.size());
  }

  // Makes the folder of token N current, and its drive: 0, or -1 with errno set.
  int MakeCurrent(HostState& State, int N, bool Recheck) {
    Token* T = Of(N);
    if (!T) {
      errno = EINVAL;
      return -1;
    }
    auto& D = State.Drives[T->Drive];
    if (!Take(State, D, T->Way, T->Way.Deepest(), Recheck ? Use::Look : Use::Here)) return -1;
    D.Trail = T->Way;
    D.OnHome = false;
    D.Depth = D.Trail.Deepest();
    State.Current = T->Drive;
    return 0;
  }

  void Release(int N) {
    if (Of(N)) Tokens[N - 1].reset();
  }

 private:
  // Token N is Tokens[N - 1]; a released one is null until taken again.
  std::vector<std::unique_ptr<Token>> Tokens;
};

}  // namespace platform
