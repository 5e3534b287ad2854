// SPDX-License-Identifier: MIT
// The worker's timed waits on a clock of the test's own: web/worker.js run in a context whose
// clock, timers and ports the test drives, as each browser's may behave (late timers, a timer
// clamped to 4 ms from the fifth nested level, port messages held by a busy machine), with a
// game that keeps its beats as the console's sleeps do. Each tick must end on its beat, however
// late the timers, and the wait must not pass its time on the clock.
//
//   node tests/web/worker_timing_test.js web/worker.js
"use strict";
const assert = require("node:assert");
const fs = require("node:fs");
const test = require("node:test");
const vm = require("node:vm");

const workerScript = fs.readFileSync(process.argv[2], "utf8");
const tick = 100; // ms, the game's tick
const reading = 0.002; // ms that each reading of the clock takes

// A worker's world: its clock, its timers and its port messages as tasks on one queue, run in
// the order of their times, each task's microtasks before the next.
function world({ timerLate = () => 0, portDelay = 0 } = {}) {
  let clock = 0;
  let busy = 0; // ms passed reading the clock
  let nesting = 0; // of the task running: a timer's nesting level, 0 for anything else
  let order = 0;
  const tasks = [];
  const timers = new Map();
  function queue(at, level, run) {
    const task = { at, level, run, order: order++ };
    tasks.push(task);
    return task;
  }
  const context = {
    performance: {
      now() {
        clock += reading;
        busy += reading;
        return clock;
      },
    },
    setTimeout(callback, ms) {
      const level = nesting + 1;
      // As browsers do: from the fifth nested level, a short timer waits at least 4 ms.
      const delay = level >= 5 && ms < 4 ? 4 : Math.max(0, ms);
      const id = order;
      timers.set(id, queue(clock + delay + timerLate(ms), level, callback));
      return id;
    },
    clearTimeout(id) {
      const task = timers.get(id);
      if (task) task.run = null;
      timers.delete(id);
    },
    MessageChannel: class {
      constructor() {
        const port1 = { onmessage: null };
        this.port1 = port1;
        this.port2 = {
          postMessage(data) {
            queue(clock + portDelay, 0, () => port1.onmessage({ data }));
          },
        };
      }
    },
    self: { postMessage() {}, addEventListener() {} },
    Uint8Array,
    Module: {},
  };
  context.self.self = context.self;
  vm.createContext(context);
  vm.runInContext(workerScript, context);
  return {
    terminal: context.Module.terminal,
    // The page's message to the worker `ms` from now.
    fromPage(ms, data) {
      queue(clock + ms, 0, () => context.self.onmessage({ data }));
    },
    now: () => clock,
    busy: () => busy,
    work(ms) {
      clock += ms;
    },
    // Runs the tasks due until `done` holds.
    async runUntil(done) {
      while (!done()) {
        tasks.sort((a, b) => a.at - b.at || a.order - b.order);
        const task = tasks.shift();
        assert.ok(task, "nothing left to wake the wait");
        if (!task.run) continue;
        clock = Math.max(clock, task.at);
        // The game's code goes on from the task that woke it, at that task's level.
        nesting = task.level;
        task.run();
        await new Promise((resolve) => setImmediate(resolve));
      }
    },
  };
}

// `ticks` ticks of a game that keeps its beats as the console's sleeps do (each beat a tick after
// the last, unless a whole tick was lost): for each, how long after its beat its wait ended,
// and the time the wait passed reading the clock.
async function play(w, ticks, page = () => {}) {
  w.terminal.startedUp();
  const ends = [];
  let beat = w.now();
  for (let i = 0; i < ticks; ++i) {
    w.work(0.3); // the tick's own work
    beat = (w.now() - beat < tick ? beat : w.now()) + tick;
    const busyBefore = w.busy();
    page(w, i);
    // Keys wake the wait, and the game waits again for the rest of its tick.
    while (w.now() < beat) {
      let ended = false;
      w.terminal.awaitInput(beat - w.now()).then(() => (ended = true));
      await w.runUntil(() => ended);
      w.terminal.takeInput(16);
    }
    ends.push({ late: w.now() - beat, busy: w.busy() - busyBefore });
  }
  return ends;
}

const cases = [
  { name: "timers on time", browser: {} },
  { name: "timers a millisecond late", browser: { timerLate: () => 1 } },
  {
    name: "timers late by a tenth and a half millisecond, as Firefox's",
    browser: { timerLate: (delay) => delay / 10 + 0.5 },
  },
  {
    name: "timers of 4 ms and more a millisecond early, as Chromium's",
    browser: { timerLate: (delay) => (delay >= 4 ? -1 : 0) },
  },
  {
    name: "port messages held 5 ms, as WebKit's on a busy machine",
    browser: { portDelay: 5 },
  },
  {
    name: "keys in the middle of a tick",
    browser: { portDelay: 1 },
    page: (w, i) => w.fromPage(i % 50, { type: "keys", bytes: new Uint8Array([32]) }),
  },
  {
    // Held for longer than a tick: that tick ends late, and the game goes on from it.
    name: "a pause asked as a wait starts",
    browser: { portDelay: 5 },
    page: (w, i) => {
      if (i !== 20) return;
      w.fromPage(0.5, { type: "pause" });
      w.fromPage(150, { type: "resume" });
    },
    lateTick: true,
  },
  {
    name: "one timer 40 ms late, then on time again",
    browser: { timerLate: ((n) => () => (++n === 30 ? 40 : 0))(0) },
    lateTick: true,
  },
];

for (const { name, browser, lateTick, page } of cases) {
  test(name, async () => {
    const ends = await play(world(browser), 80, page);
    const late = ends.findIndex((end) => end.late > 0.05);
    if (lateTick) {
      // The tick whose timer fired late ends late; none after it.
      assert.ok(late >= 0, "no tick was late");
      ends.splice(late, 1);
    }
    for (const [i, end] of ends.entries()) {
      assert.ok(end.late >= 0, `tick ${i} ended ${-end.late} ms early`);
      assert.ok(end.late <= 0.05, `tick ${i} ended ${end.late} ms late`);
    }
    // The clock is read through the last stretch only: a few milliseconds at the most after
    // a late timer, about one once the timers are on time again.
    const busiest = Math.max(...ends.map((end) => end.busy));
    assert.ok(busiest <= 5, `a tick's wait passed ${busiest} ms on the clock`);
    const settled = ends.slice(-10).map((end) => end.busy);
    assert.ok(Math.max(...settled) <= 2, `the last waits passed ${settled} ms on the clock`);
  });
}
