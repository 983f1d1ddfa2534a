#!/usr/bin/env python3
"""Reference render of one grain voice, written independently of the engine's C++ code.

It pins the order of the per-sample steps and of the random draws: a 4800-frame sine buffer at 48 kHz, a voice with
two heads (the second staggered, transposed and reversed in speed), jitter, pan spread, reverse, dynamics and pitch
variation, all from the voice's generator seeded 12345. Every value is rounded to single precision after each
operation and the transcendental functions are the C library's single-precision ones, as in the engine, so the
result matches the engine to about one unit in the last place.

Rerun:   python3 tests/engine/grain/golden/grain_voice_golden.py > /tmp/golden.txt
and paste the two arrays into tests/engine/grain/GrainVoiceGoldenTest.cpp (kGoldenLeft, kGoldenRight) when the
reference behaviour changes on purpose.
"""

import ctypes
import ctypes.util
import math
import struct

_libm = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("cosf", "sinf", "expf", "exp2f", "log2f", "tanhf", "sqrtf", "fmodf"):
    getattr(_libm, _name).restype = ctypes.c_float
for _name in ("cosf", "sinf", "expf", "exp2f", "log2f", "tanhf", "sqrtf"):
    getattr(_libm, _name).argtypes = [ctypes.c_float]
_libm.fmodf.argtypes = [ctypes.c_float, ctypes.c_float]


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def cosf(x):
    return _libm.cosf(x)


def sinf(x):
    return _libm.sinf(x)


def exp2f(x):
    return _libm.exp2f(x)


def log2f(x):
    return _libm.log2f(x)


def tanhf(x):
    return _libm.tanhf(x)


def sqrtf(x):
    return _libm.sqrtf(x)


def fmodf(x, y):
    return _libm.fmodf(x, y)


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


def clamp(x, lo, hi):
    return lo if x < lo else (hi if x > hi else x)


PI = f32(math.pi)
TWO_PI = f32(2.0 * math.pi)
QUARTER_PI = f32(math.pi / 4.0)

# ---- The fixed material ----------------------------------------------------------------------------------------
SAMPLE_RATE = 48000.0
FRAMES = 4800
BUFFER_RATE = 48000.0
LEFT = [f32(0.5 * math.sin(2.0 * math.pi * 440.0 * i / 48000.0)) for i in range(FRAMES)]
RIGHT = [f32(0.5 * math.sin(2.0 * math.pi * 660.0 * i / 48000.0)) for i in range(FRAMES)]
RENDER = 1024
STRIDE = 8


# ---- Windows: the Hanning table and its lookup -----------------------------------------------------------------
def hanning_entry(i):
    x = div(float(i), 4095.0)
    return mul(0.5, sub(1.0, cosf(mul(TWO_PI, x))))


def lookup_hanning(x):
    x = clamp(x, 0.0, 1.0)
    scaled = mul(x, 4095.0)
    i = int(scaled)
    a = hanning_entry(i)
    b = hanning_entry(i + 1) if i + 1 <= 4095 else a
    return add(a, mul(sub(scaled, float(i)), sub(b, a)))


# ---- Cubic read ------------------------------------------------------------------------------------------------
def cubic(data, x, frames, b, c):
    lo = min(frames - 1, b)
    hi = (frames if c > frames else max(c, lo + 1)) - 1
    p = clamp(x, float(lo), float(hi))
    i = int(p)
    i = clamp(i, lo, hi)
    t = sub(p, float(i))
    i0 = i - 1 if i > lo else lo
    i1 = i
    i2 = min(i + 1, hi)
    i3 = min(i + 2, hi)
    a, bb, cc, d = data[i0], data[i1], data[i2], data[i3]
    term1 = mul(mul(t, 0.5), sub(cc, a))
    inner2 = sub(add(sub(a, mul(2.5, bb)), mul(2.0, cc)), mul(0.5, d))
    term2 = mul(mul(t, t), inner2)
    inner3 = add(mul(1.5, sub(bb, cc)), mul(0.5, sub(d, a)))
    term3 = mul(mul(mul(t, t), t), inner3)
    return add(add(add(bb, term1), term2), term3)


# ---- The voice -------------------------------------------------------------------------------------------------
class Grain:
    def __init__(self):
        self.active = False
        self.read = 0.0
        self.phase = 0.0
        self.length = 0.0
        self.increment = 0.0
        self.level = 0.0
        self.pan = 0.0
        self.head = 0
        self.edge = 1.0


class Voice:
    def __init__(self):
        self.rng = 12345
        self.position = 0.25
        self.speed = 0.5
        self.size = f32(0.02)
        self.density = 480.0
        self.jitter = f32(0.002)
        self.spread = f32(0.6)
        self.pan = f32(0.1)
        self.reverse_probability = f32(0.3)
        self.dynamic_probability = 0.5
        self.dynamic_range = f32(0.4)
        self.pitch_probability = 0.5
        self.accumulator = 0.0
        self.voice_level = f32(0.8)
        self.grain_level = 1.0
        self.head_count = 2
        self.head_gain = div(1.0, sqrtf(2.0))
        self.head_position = [0.25, 0.25, 0.25]
        self.head_speed = [0.0, -0.25, 0.0]
        self.head_pitch = [0.0, 7.0, 0.0]
        self.head_size = [0.05, f32(0.01), 0.05]
        self.head_spread = [0.0, f32(0.2), 0.0]
        self.head_level = [1.0, 1.0, 1.0]
        self.stagger = 0.5
        self.countdown = [-1, -1, -1]
        self.glide = 1.0
        self.amp_level = 0.0
        self.amp_attack_step = div(1.0, mul(f32(0.002), SAMPLE_RATE))
        self.amp_state = 1  # attack after gate on
        self.spawn_interval = div(SAMPLE_RATE, self.density)  # the audio block's field
        self.spawn_counter = self.spawn_interval  # gate on
        self.grains = [Grain() for _ in range(64)]

    def draw(self):
        self.rng = (self.rng * 1664525 + 1013904223) % (1 << 32)
        return mul(f32(float(self.rng)), 2.0 ** -32)

    # Grain start: slot, position, lateness, jitter, wrap, size, pitch, reverse, level, dynamics, pan.
    def spawn(self, head, lateness, v):
        slot = None
        for k, g in enumerate(self.grains):
            if not g.active:
                slot = k
                break
        if slot is None:
            best = 0.0
            for k, g in enumerate(self.grains):
                if g.phase > best:
                    best = g.phase
                    slot = k
            if slot is None:
                return
        frames = float(FRAMES)
        rate_ratio = div(max(BUFFER_RATE, 1.0), SAMPLE_RATE)
        duration = div(frames, max(BUFFER_RATE, 1.0))
        late = clamp(lateness, 0.0, 1.0)
        where = self.position if head == 0 else self.head_position[head]
        p = mul(frames, where)
        if late > 0.0:
            travel = v if head == 0 else clamp(self.head_speed[head], -2.0, 2.0)
            p = sub(p, mul(mul(div(travel, mul(duration, SAMPLE_RATE)), late), frames))
        if self.jitter > 0.0:
            u = self.draw()
            p = add(p, mul(mul(sub(mul(2.0, u), 1.0), div(self.jitter, duration)), frames))
        p = fmodf(p, frames)
        if p < 0.0:
            p = add(p, frames)
        size = self.size if head == 0 else self.head_size[head]
        g = Grain()
        g.read = p
        g.length = mul(size, SAMPLE_RATE)
        g.active = True
        g.phase = 0.0
        # Pitch without an analysis: head 0 takes the glided ratio, the others their offset snapped chromatically.
        if head == 0:
            ratio = mul(self.glide, rate_ratio)
        else:
            semis = add(mul(12.0, log2f(max(self.glide, 1e-6))), self.head_pitch[head])
            snapped = float(math.floor(abs(semis) + 0.5)) * (1.0 if semis >= 0 else -1.0)
            ratio = mul(exp2f(div(snapped, 12.0)), rate_ratio)
        p_prob = self.pitch_probability
        vary = False
        if p_prob <= 1e-4:
            self.accumulator = 0.0
        elif p_prob >= 0.9999:
            self.accumulator = 0.0
            vary = True
        else:
            self.accumulator = add(self.accumulator, p_prob)
            if self.accumulator >= 1.0:
                self.accumulator = sub(self.accumulator, 1.0)
                vary = True
        if vary:
            offsets = [12.0, -12.0]  # "Octaves", one octave, both directions
            u = self.draw()
            v_semis = offsets[min(int(mul(u, float(len(offsets)))), len(offsets) - 1)]
            if abs(v_semis) > 1e-4:
                ratio = mul(ratio, exp2f(div(v_semis, 12.0)))
        g.increment = clamp(ratio, 0.125, 8.0)
        u = self.draw()
        if self.reverse_probability > u:
            g.increment = -g.increment
        level = mul(mul(self.grain_level, self.head_gain), self.head_level[head])
        if self.dynamic_probability > 0.0 and self.dynamic_range > 0.0:
            u1 = self.draw()
            if self.dynamic_probability > u1:
                u2 = self.draw()
                level = mul(level, clamp(add(mul(sub(mul(2.0, u2), 1.0), self.dynamic_range), 1.0), 0.0, 2.0))
        g.level = level
        g.head = head
        sp = self.spread if head == 0 else self.head_spread[head]
        pn = self.pan
        if sp > 0.0:
            u = self.draw()
            pn = add(pn, mul(sub(mul(2.0, u), 1.0), sp))
        g.pan = clamp(pn, -1.0, 1.0)
        self.grains[slot] = g

    def trigger(self, lateness, spacing, v):
        self.spawn(0, lateness, v)
        for h in range(1, self.head_count):
            st = clamp(self.stagger, 0.0, 1.0)
            if st <= 0.0:
                self.countdown[h] = -1
                self.spawn(h, lateness, v)
            else:
                delay = add(mul(mul(st, float(h)), min(div(spacing, float(self.head_count)), mul(spacing, 0.5))), 0.5)
                self.countdown[h] = max(1, int(delay))

    def render(self, n):
        frames = float(FRAMES)
        duration = div(frames, max(BUFFER_RATE, 1.0))
        d = clamp(self.density, 0.1, 512.0)
        s = self.size
        budget = mul(mul(64.0, 0.85), min(1.0, div(48000.0, SAMPLE_RATE)))
        budget = max(budget, 4.0)
        per_head = max(4.0, div(budget, float(max(1, self.head_count))))
        longest = max(s, self.head_size[1])
        d = max(0.1, min(d, div(per_head, longest)))
        interval = mul(SAMPLE_RATE, 10.0) if d <= 0.1 else div(SAMPLE_RATE, d)
        v = clamp(self.speed, -2.0, 2.0)
        position_increment = div(v, mul(duration, SAMPLE_RATE))
        out_l, out_r = [], []
        for _ in range(n):
            # Amplitude envelope (attack only within this render).
            if self.amp_state == 1:
                self.amp_level = add(self.amp_level, self.amp_attack_step)
                if self.amp_level >= 1.0:
                    self.amp_level = 1.0
                    self.amp_state = 2
            amp = self.amp_level
            bend = exp2f(div(0.0, 12.0))
            # Heads move.
            self.position = wrap01(add(self.position, position_increment))
            for h in range(1, self.head_count):
                step = div(clamp(self.head_speed[h], -2.0, 2.0), mul(SAMPLE_RATE, duration))
                self.head_position[h] = wrap01(add(self.head_position[h], step))
            # Delayed heads, then the free-running trigger.
            for h in range(1, self.head_count):
                if self.countdown[h] >= 1:
                    self.countdown[h] -= 1
                    if self.countdown[h] == 0:
                        self.spawn(h, 0.0, v)
                        self.countdown[h] = -1
            self.spawn_counter = add(self.spawn_counter, 1.0)
            while self.spawn_counter >= interval:
                self.trigger(sub(self.spawn_counter, interval), interval, v)
                self.spawn_counter = sub(self.spawn_counter, interval)
                if self.spawn_counter < 0.0:
                    self.spawn_counter = 0.0
            # Grains.
            sum_l = 0.0
            sum_r = 0.0
            for g in self.grains:
                if not g.active:
                    continue
                w = mul(lookup_hanning(g.phase), g.level)
                start, end = 0.0, frames  # not looped: the whole buffer
                if not (end > add(start, 1.0)) or g.read < start or g.read >= end:
                    g.active = False
                    continue
                b = int(math.ceil(start))
                c = min(int(math.ceil(end)), FRAMES)
                dist = sub(g.read, start) if g.increment < 0.0 else sub(sub(end, 1.0), g.read)
                reach = max(1.0, mul(mul(abs(mul(g.increment, bend)), SAMPLE_RATE), 0.005))
                x = clamp(div(dist, reach), 0.0, 1.0)
                g.edge = min(g.edge, mul(mul(sub(3.0, mul(2.0, x)), x), x))
                w = mul(w, g.edge)
                left = cubic(LEFT, g.read, FRAMES, b, c)
                right = cubic(RIGHT, g.read, FRAMES, b, c)
                mono = mul(mul(w, 0.5), add(left, right))
                angle = mul(add(g.pan, 1.0), QUARTER_PI)
                sum_l = add(sum_l, mul(mono, cosf(angle)))
                sum_r = add(sum_r, mul(mono, sinf(angle)))
                g.read = add(g.read, mul(bend, g.increment))
                g.phase = add(g.phase, div(1.0, g.length))
                if g.phase >= 1.0:
                    g.active = False
            out_l.append(tanhf(mul(mul(sum_l, self.voice_level), amp)))
            out_r.append(tanhf(mul(mul(sum_r, self.voice_level), amp)))
        return out_l, out_r


def wrap01(x):
    w = fmodf(x, 1.0)
    if w < 0.0:
        w = add(w, 1.0)
    return w


def literal(v):
    text = "%.9g" % v
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def main():
    voice = Voice()
    left, right = voice.render(RENDER)
    print("// %d samples, every %d-th" % (RENDER, STRIDE))
    print("constexpr std::array<float, %d> kGoldenLeft{" % (RENDER // STRIDE))
    print(",\n".join("  " + literal(v) for v in left[::STRIDE]))
    print("};")
    print("constexpr std::array<float, %d> kGoldenRight{" % (RENDER // STRIDE))
    print(",\n".join("  " + literal(v) for v in right[::STRIDE]))
    print("};")


if __name__ == "__main__":
    main()
