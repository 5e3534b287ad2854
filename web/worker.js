// SPDX-License-Identifier: MIT
// The game's side of the page, in a worker of its own, before the game's loader: what the page's
// terminal sends waits here for the game to take it, and the game's frames and its end go to the
// page. The record's local storage, which only the page has, is asked of the page. So the game's
// ticks never wait behind the page's drawing. Not a module: the build puts it at the top of the
// game's loader, whose names it would share but for the function around it.
(function () {
  let size = null; // the page's terminal, in cells
  let started = null; // lets the game run once the page has said its terminal's size
  const waiting = [];
  let wake = null;
  const questions = new Map();
  let nextQuestion = 0;
  // The page's pause, as the worker has it:
  //   "off"    none;
  //   "asked"  by the page, until the game is between two ticks: its next timed wait, or the
  //            one in progress, which `holdNow` holds;
  //   "held"   there, until the page says to resume (`resume`); the game then goes on from
  //            the same tick.
  // The game's start-up (its questions to the terminal) is never held: it draws the menu, away
  // or not.
  let pause = "off";
  let pastStartUp = false;
  let holdNow = null; // holds a timed wait in progress
  let resume = null;

  function held() {
    pause = "held";
    holdNow = null;
    post({ type: "paused" });
    return new Promise((resolve) => {
      resume = () => {
        resume = null;
        pause = "off";
        resolve();
      };
    });
  }

  function pauseAsked() {
    if (pause !== "off") return;
    pause = "asked";
    if (holdNow) holdNow();
  }

  // Each message to the page has a `type` (doc/web.md's table of messages).
  function post(message, transfer) {
    self.postMessage(message, transfer || []);
  }

  function failed(why) {
    post({ type: "failed", why: why });
  }

  // Timers fire late, each browser in its own way (Firefox lets a timer of 100 ms fire up to
  // 10 ms late, to wake the processor less often), and the game's ticks would come late with
  // them. So a timed wait ends at its deadline on the worker's clock: its timer is set short of
  // the deadline by a tenth of what is left and by as much as timers have lately been late
  // beyond that, then again for what is left, and the last stretch, where a timer would be
  // shorter than a millisecond, passes on the clock itself. A tick's wait takes two or three
  // timers and about a millisecond on the clock.
  //
  // A timer set from a timer's callback counts as nested, and from the fifth level on the
  // browser holds every short one for at least 4 ms. The game's code, and so its next wait,
  // runs from the callback that ended its last one: so a wait's first timer is set from a
  // message of the worker's own instead, and the few after it nest. Not the last stretch
  // through messages: WebKit passes each message of a port through another process, which a
  // busy machine can hold for milliseconds.
  const timeUp = new MessageChannel();
  const lastStretch = 1; // ms left that pass on the clock, not on a timer
  const shortestTimer = 1; // ms: browsers fire shorter ones early or late by as much
  const mostNested = 4; // timers in a row, each set from the last one's callback
  const quickStart = 10; // ms: a wait no longer than this sets its first timer at once
  let waitNumber = 0;
  let deadline = 0; // of the timed wait in progress, on performance.now()'s clock
  let timer = null;
  let late = 1; // ms: the most a timer has lately fired after its time, a little less each time
  // A timer later than this is a busy machine's, not the timers': the wait would pass most
  // of its time on the clock, keeping a core busy, and come no sooner for it.
  const latest = 3;

  function timeLeft(number, nested) {
    if (number !== waitNumber || !wake) return;
    const left = deadline - performance.now();
    const delay = left - left / 10 - late;
    if (left <= lastStretch || delay < shortestTimer) {
      while (performance.now() < deadline) {
        // the last stretch
      }
      wake();
      return;
    }
    // Timers that came early, nested deep enough to be held: the next one from a message.
    if (nested === mostNested) {
      timeUp.port2.postMessage(number);
      return;
    }
    const due = performance.now() + delay;
    timer = setTimeout(() => {
      late = Math.min(Math.max(performance.now() - due - delay / 10, late * 0.98, 0.25), latest);
      timeLeft(number, nested + 1);
    }, delay);
  }

  timeUp.port1.onmessage = (event) => timeLeft(event.data, 0);

  function startTimedWait(ms, number) {
    deadline = performance.now() + ms;
    if (ms <= quickStart) timeLeft(number, 0);
    else timeUp.port2.postMessage(number);
  }

  Module.terminal = {
    columns: () => size.columns,
    rows: () => size.rows,
    send(bytes) {
      post({ type: "frame", bytes: bytes }, [bytes.buffer]);
    },
    // At most `most` bytes of the first chunk waiting, as they came; the game takes again
    // until nothing is left (console/web_system.cpp), so that no chunks are joined here.
    takeInput(most) {
      if (waiting.length === 0) return new Uint8Array(0);
      const chunk = waiting[0];
      if (chunk.length <= most) {
        waiting.shift();
        return chunk;
      }
      waiting[0] = chunk.subarray(most);
      return chunk.subarray(0, most);
    },
    // Resolves when the terminal has sent something, or after `ms` milliseconds; never by time
    // when `ms` is negative. A timed wait after the start-up is the game between two ticks:
    // when the page has asked for a pause, it is held there until the page says to go on.
    awaitInput(ms) {
      const pausable = ms >= 0 && pastStartUp;
      if (pausable && pause === "asked") return held();
      if (waiting.length > 0) return Promise.resolve();
      return new Promise((resolve) => {
        wake = () => {
          wake = null;
          holdNow = null;
          clearTimeout(timer);
          resolve();
        };
        const number = ++waitNumber;
        if (pausable) {
          holdNow = () => {
            clearTimeout(timer);
            wake = null;
            held().then(resolve);
          };
        }
        // Last: a short wait may end here and now.
        if (ms >= 0) startTimedWait(ms, number);
      });
    },
    startedUp() {
      pastStartUp = true;
    },
    // What a screen reader hears of the screen now: the menu, the instructions and the
    // game-over screen whole; in play, the score alone, and the screen is said to move.
    speak(text, moving) {
      post({ type: "spoken", text: text, moving: Boolean(moving) });
    },
    ended(status) {
      post({ type: "ended", status: status });
    },
  };

  // The page's local storage: a question ({op: "get", "set" or "remove", key, text}) and the
  // page's answer ({text} or {refused: true}). The text of the last entry read waits in `text`
  // for the game to copy.
  Module.storage = {
    text: null,
    ask(question) {
      return new Promise((resolve) => {
        const id = nextQuestion++;
        questions.set(id, resolve);
        post({ type: "storage", id: id, question: question });
      });
    },
  };

  self.onmessage = (event) => {
    const message = event.data;
    switch (message.type) {
      case "start":
        size = { columns: message.columns, rows: message.rows };
        if (started) started();
        break;
      case "keys":
        // none empty: an empty take is the game's sign that nothing is left
        if (message.bytes.length > 0) waiting.push(message.bytes);
        if (wake) wake();
        break;
      case "answer": {
        const resolve = questions.get(message.id);
        questions.delete(message.id);
        if (resolve) resolve(message.answer);
        break;
      }
      case "pause":
        pauseAsked();
        break;
      case "cancel-pause":
        if (pause === "asked") pause = "off";
        break;
      case "resume":
        if (resume) resume();
        break;
      default:
        console.warn("VELMORINTAS: a message of no known type from the page:", message.type);
    }
  };

  // The game runs once its WebAssembly is ready and the page has said its terminal's size.
  Module.preRun = [
    () => {
      if (size) return;
      addRunDependency("page");
      started = () => removeRunDependency("page");
    },
  ];
  Module.onRuntimeInitialized = () => {
    post({ type: "running" });
    // Leaving with '3' ends the program by throwing out of the code that a wait resumed. The
    // loader hands what that code ends with to the promise of Asyncify.whenDone, where one was
    // asked for, and otherwise throws it on from a promise's callback: a rejection Firefox
    // writes to the console as an error even when its unhandledrejection event is cancelled.
    Asyncify.whenDone().catch(stopped);
  };
  Module.onAbort = (what) => failed("programul s-a oprit (" + what + ")");

  // Leaving with '3' ends the program by throwing out of it; that is no error. Anything else
  // thrown from a wait the page hears of.
  function isExit(error) {
    return error && error.name === "ExitStatus";
  }
  self.addEventListener("error", (event) => {
    if (isExit(event.error)) event.preventDefault();
  });
  function stopped(reason) {
    if (!isExit(reason)) failed("programul s-a oprit (" + reason + ")");
  }
  self.addEventListener("unhandledrejection", (event) => {
    event.preventDefault();
    stopped(event.reason);
  });
})();
