/*
 * Lets a caller hand over a callback with its arguments now and have it called later. Each
 * Function overload builds the matching action type in a shared pointer and passes it through
 * Started, which calls Invoke to start Function_c on the Utility runner. After the wait, the base
 * class reaches the typed callback through HasFunction and Call, so timing and cancelling are
 * written only once. The caller may drop the returned pointer, as the sequence holds its own.
 */
#pragma once
#include <functional>
#include <memory>

#include "util/Utility.hpp"

namespace quorlani {

// Run a callback once after a delay in seconds of game time, with up to four stored arguments,
// and cancel it before it runs. A delay of 0 or below calls at once, before Function returns.
class Delayed {
 public:
  // What every variant shares: the running sequence and the delay.
  class ActionBase : public std::enable_shared_from_this<ActionBase> {
   public:
    virtual ~ActionBase() = default;
    CoroutineId cr = 0;  // the sequence that will make the call; 0 when nothing is pending

    // Starts the timed sequence on the shared runner (again, if called again).
    void Invoke();
    // Stops the pending sequence and forgets the callback: nothing is called afterwards.
    void CancelAction();
    float delay() const { return delay_; }

   protected:
    explicit ActionBase(float d) : delay_(d) {}
    // Asked after the wait and before Call, because calling an empty std::function throws
    // std::bad_function_call. ClearFunction makes the answer false.
    virtual bool HasFunction() const = 0;
    virtual void Call() = 0;
    virtual void ClearFunction() = 0;

   private:
    // Takes self by value so that the coroutine's frame shares ownership: the action outlives the
    // wait even when the caller kept no pointer to it.
    Routine Function_c(std::shared_ptr<ActionBase> self, Utility* runner);
    // In seconds: 0.5 waits, while 0 or -1 skips the wait and goes straight to the call.
    float delay_;
  };

  class Action : public ActionBase {
   public:
    std::function<void()> function;
    Action(std::function<void()> f, float d) : ActionBase(d), function(std::move(f)) {}

   protected:
    bool HasFunction() const override { return static_cast<bool>(function); }
    void Call() override { function(); }
    void ClearFunction() override { function = nullptr; }
  };

  // The argument is stored when the action is built, so the callback gets the value of that
  // moment, not what the caller's variable holds later. A pointer is stored as a pointer, so its
  // target must still exist when the call comes.
  template <class T>
  class Action1 : public ActionBase {
   public:
    std::function<void(T)> function;
    T param;
    Action1(std::function<void(T)> f, T p, float d) : ActionBase(d), function(std::move(f)), param(std::move(p)) {}

   protected:
    bool HasFunction() const override { return static_cast<bool>(function); }
    void Call() override { function(param); }
    void ClearFunction() override { function = nullptr; }
  };

  template <class T1, class T2>
  class Action2 : public ActionBase {
   public:
    std::function<void(T1, T2)> function;
    T1 param1;
    T2 param2;
    Action2(std::function<void(T1, T2)> f, T1 p1, T2 p2, float d)
        : ActionBase(d), function(std::move(f)), param1(std::move(p1)), param2(std::move(p2)) {}

   protected:
    bool HasFunction() const override { return static_cast<bool>(function); }
    void Call() override { function(param1, param2); }
    // Drops the callable with whatever it captured; the parameters stay until the action itself is
    // destroyed.
    void ClearFunction() override { function = nullptr; }
  };

  template <class T1, class T2, class T3>
  class Action3 : public ActionBase {
   public:
    std::function<void(T1, T2, T3)> function;
    T1 param1;
    T2 param2;
    T3 param3;
    Action3(std::function<void(T1, T2, T3)> f, T1 p1, T2 p2, T3 p3, float d)
        : ActionBase(d), function(std::move(f)), param1(std::move(p1)), param2(std::move(p2)), param3(std::move(p3)) {}

   protected:
    bool HasFunction() const override { return static_cast<bool>(function); }
    void Call() override { function(param1, param2, param3); }
    void ClearFunction() override { function = nullptr; }
  };

  template <class T1, class T2, class T3, class T4>
  class Action4 : public ActionBase {
   public:
    std::function<void(T1, T2, T3, T4)> function;
    T1 param1;
    T2 param2;
    T3 param3;
    T4 param4;
    Action4(std::function<void(T1, T2, T3, T4)> f, T1 p1, T2 p2, T3 p3, T4 p4, float d)
        : ActionBase(d),
          function(std::move(f)),
          param1(std::move(p1)),
          param2(std::move(p2)),
          param3(std::move(p3)),
          param4(std::move(p4)) {}

   protected:
    bool HasFunction() const override { return static_cast<bool>(function); }
    void Call() override { function(param1, param2, param3, param4); }
    void ClearFunction() override { function = nullptr; }
  };

  static std::shared_ptr<Action> Function(std::function<void()> f, float delay) {
    return Started(std::make_shared<Action>(std::move(f), delay));
  }
  // T is deduced from both the callback and the argument, and the two must agree: a std::function
  // taking an int needs an int, not a long. A bare lambda has to be wrapped in a std::function
  // first.
  template <class T>
  static std::shared_ptr<Action1<T>> Function(std::function<void(T)> f, T param, float delay) {
    return Started(std::make_shared<Action1<T>>(std::move(f), std::move(param), delay));
  }
  template <class T1, class T2>
  static std::shared_ptr<Action2<T1, T2>> Function(std::function<void(T1, T2)> f, T1 p1, T2 p2, float delay) {
    return Started(std::make_shared<Action2<T1, T2>>(std::move(f), std::move(p1), std::move(p2), delay));
  }
  template <class T1, class T2, class T3>
  static std::shared_ptr<Action3<T1, T2, T3>> Function(std::function<void(T1, T2, T3)> f, T1 p1, T2 p2, T3 p3,
                                                       float delay) {
    return Started(
        std::make_shared<Action3<T1, T2, T3>>(std::move(f), std::move(p1), std::move(p2), std::move(p3), delay));
  }
  template <class T1, class T2, class T3, class T4>
  static std::shared_ptr<Action4<T1, T2, T3, T4>> Function(std::function<void(T1, T2, T3, T4)> f, T1 p1, T2 p2, T3 p3,
                                                           T4 p4, float delay) {
    return Started(std::make_shared<Action4<T1, T2, T3, T4>>(std::move(f), std::move(p1), std::move(p2), std::move(p3),
                                                             std::move(p4), delay));
  }

 private:
  // Invoke uses shared_from_this, which works only once a shared_ptr owns the object. The start
  // therefore happens here, after make_shared, and can't move into the constructors.
  template <class A>
  static std::shared_ptr<A> Started(std::shared_ptr<A> a) {
    a->Invoke();
    return a;
  }
};

}  // namespace quorlani
