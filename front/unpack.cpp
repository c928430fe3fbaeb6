// A compact raw-LZMA decoder for the stub's front: a range coder over adaptive bit
// probabilities, small code, run once at start.
//
// Every decision of the stream is one bit, coded against a probability that adapts to the bits
// it has seen. A packet is a literal byte, a match (length and distance), a repeat of one of the
// last four distances, or a single byte from the last distance ("short repeat"); twelve states
// remember what the last packets were and select the probabilities of the next one.
#include "front/unpack.h"

namespace {

enum {
  PROB_BITS = 11,                    // a probability is the chance of a 0, in 2^11ths
  PROB_HALF = 1 << (PROB_BITS - 1),  // every probability starts here
  PROB_MOVE_BITS = 5,                // how fast a probability follows the bits it sees
  RANGE_TOP = 1 << 24,               // below it the range takes in another input byte

  STATES = 12,
  LITERAL_STATES = 7,  // states below this follow a literal: the next literal is coded plainly
  POS_STATES = 1 << UNPACK_POS_BITS,
  LITERAL_CODERS = 1 << (UNPACK_LITERAL_CONTEXT_BITS + UNPACK_LITERAL_POS_BITS),
  LITERAL_CODER_SIZE = 0x300,  // a byte's tree (0x100) and its two trees beside a match byte

  MIN_MATCH = 2,
  LENGTH_LOW_BITS = 3,    // lengths 2..9
  LENGTH_MID_BITS = 3,    // lengths 10..17
  LENGTH_HIGH_BITS = 8,   // lengths 18..273
  LENGTH_MID_BASE = 1 << LENGTH_LOW_BITS,
  LENGTH_HIGH_BASE = LENGTH_MID_BASE + (1 << LENGTH_MID_BITS),

  DISTANCE_STATES = 4,      // lengths 2, 3, 4 and 5 or more have slot coders of their own
  SLOT_BITS = 6,
  FIRST_SPLIT_SLOT = 4,     // slots below are the distance itself
  FIRST_DIRECT_SLOT = 14,   // slots from here send their middle bits unmodelled
  FULL_DISTANCES = 1 << (FIRST_DIRECT_SLOT / 2),
  ALIGN_BITS = 4,           // the low bits of a far distance, modelled
  END_MARKER = 0xFFFFFFFF,  // the distance that ends the stream
};

struct LengthCoder {
  uint16_t choice;   // 0: a low length
  uint16_t choice2;  // 0: a middle length, else a high one
  uint16_t low[POS_STATES][1 << LENGTH_LOW_BITS];
  uint16_t mid[POS_STATES][1 << LENGTH_MID_BITS];
  uint16_t high[1 << LENGTH_HIGH_BITS];
};

// Every probability of the stream; nothing else, so it is set up as one array.
struct Model {
  uint16_t isMatch[STATES][POS_STATES];
  uint16_t isRep[STATES];
  uint16_t isRepG0[STATES];   // 0: the last distance
  uint16_t isRepG1[STATES];   // 0: the second last
  uint16_t isRepG2[STATES];   // 0: the third last, else the fourth
  uint16_t isRep0Long[STATES][POS_STATES];  // 0: a short repeat
  uint16_t slot[DISTANCE_STATES][1 << SLOT_BITS];
  uint16_t split[FULL_DISTANCES - FIRST_DIRECT_SLOT + 1];  // low bits of the middle slots
  uint16_t align[1 << ALIGN_BITS];
  LengthCoder matchLength;
  LengthCoder repLength;
  uint16_t literal[LITERAL_CODERS][LITERAL_CODER_SIZE];
};

struct RangeDecoder {
  const uint8_t* next;
  const uint8_t* end;
  uint32_t range;
  uint32_t code;
  bool exhausted;  // the input ended: zeros were taken in its place
};

RangeDecoder rc;   // the stream being decoded; there is one at a time

// The state after each kind of packet.
const uint8_t AfterLiteral[STATES] = {0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 4, 5};
uint32_t AfterMatch(uint32_t state) { return state < LITERAL_STATES ? 7 : 10; }
uint32_t AfterRep(uint32_t state) { return state < LITERAL_STATES ? 8 : 11; }
uint32_t AfterShortRep(uint32_t state) { return state < LITERAL_STATES ? 9 : 11; }

uint32_t NextByte() {
  if (rc.next == rc.end) {
    rc.exhausted = true;
    return 0;
  }
  return *rc.next++;
}

void Normalize() {
  if (rc.range < RANGE_TOP) {
    rc.range <<= 8;
    rc.code = rc.code << 8 | NextByte();
  }
}

// One bit against its probability, which then moves a 32nd of the way, rounded down, towards the
// bit seen: towards 1 << 11 after a 0, towards 0 after a 1. Without a branch, as a bit is as hard
// to predict as it was to compress: `ones` is all ones after a 1. After a 0 the arithmetic shift
// of prob - 2017 is minus the step: 2017 is 2048 less the 31 that make the shift round it down.
uint32_t Bit(uint16_t& prob) {
  Normalize();
  uint32_t bound = (rc.range >> PROB_BITS) * prob;
  uint32_t ones = 0 - (uint32_t)(rc.code >= bound);
  rc.code -= bound & ones;
  rc.range = ((rc.range - bound) & ones) | (bound & ~ones);
  prob -= (int)(prob - (~ones & ((1 << PROB_BITS) - (1 << PROB_MOVE_BITS) + 1))) >> PROB_MOVE_BITS;
  return ones & 1;
}

// Bits at even odds, most significant first.
uint32_t DirectBits(int count) {
  uint32_t value = 0;
  while (count--) {
    Normalize();
    rc.range >>= 1;
    uint32_t bit = rc.code >= rc.range;
    if (bit) rc.code -= rc.range;
    value = value << 1 | bit;
  }
  return value;
}

// A number of `count` bits, most significant first, each bit's probability chosen by the bits
// before it.
uint32_t Tree(uint16_t* probs, int count) {
  uint32_t node = 1;
  for (int i = 0; i < count; i++) node = node << 1 | Bit(probs[node]);
  return node - (1u << count);
}

// The same, least significant bit first.
uint32_t ReverseTree(uint16_t* probs, int count) {
  uint32_t node = 1, value = 0;
  for (int i = 0; i < count; i++) {
    uint32_t bit = Bit(probs[node]);
    node = node << 1 | bit;
    value |= bit << i;
  }
  return value;
}

// A match length less MIN_MATCH.
uint32_t Length(LengthCoder& coder, uint32_t posState) {
  if (!Bit(coder.choice)) return Tree(coder.low[posState], LENGTH_LOW_BITS);
  if (!Bit(coder.choice2))
    return LENGTH_MID_BASE + Tree(coder.mid[posState], LENGTH_MID_BITS);
  return LENGTH_HIGH_BASE + Tree(coder.high, LENGTH_HIGH_BITS);
}

// A match distance less one: its slot (the top two bits and their position), then the bits
// below them.
uint32_t Distance(Model& model, uint32_t length) {
  uint32_t slot = Tree(model.slot[length < DISTANCE_STATES ? length : DISTANCE_STATES - 1],
                       SLOT_BITS);
  if (slot < FIRST_SPLIT_SLOT) return slot;
  int low = (int)(slot >> 1) - 1;
  uint32_t distance = (2 | (slot & 1)) << low;
  if (slot < FIRST_DIRECT_SLOT) return distance + ReverseTree(model.split + distance - slot, low);
  distance += DirectBits(low - ALIGN_BITS) << ALIGN_BITS;
  return distance + ReverseTree(model.align, ALIGN_BITS);
}

// A literal byte: plainly after a literal; after a match its bits are first coded beside the
// byte at the last distance, until one differs.
uint32_t Literal(Model& model, const uint8_t* out, uint32_t pos,
                 uint32_t state, uint32_t rep0) {
  uint32_t previous = pos ? out[pos - 1] : 0;
  uint16_t* probs = model.literal[((pos & ((1 << UNPACK_LITERAL_POS_BITS) - 1))
                                   << UNPACK_LITERAL_CONTEXT_BITS) +
                                  (previous >> (8 - UNPACK_LITERAL_CONTEXT_BITS))];
  uint32_t symbol = 1;
  if (state >= LITERAL_STATES) {
    uint32_t match = out[pos - rep0 - 1];
    while (symbol < 0x100) {
      uint32_t matchBit = (match >> 7) & 1;
      match <<= 1;
      uint32_t bit = Bit(probs[((1 + matchBit) << 8) + symbol]);
      symbol = symbol << 1 | bit;
      if (bit != matchBit) break;
    }
  }
  while (symbol < 0x100) symbol = symbol << 1 | Bit(probs[symbol]);
  return symbol & 0xFF;
}

Model model;  // outside the stack: 14 KB

}  // namespace

bool Unpack(const uint8_t* input, uint32_t inputSize, uint8_t* output, uint32_t outputSize,
            uint32_t* produced) {
  uint16_t* probs = (uint16_t*)&model;
  for (uint32_t i = 0; i < sizeof model / sizeof *probs; i++) probs[i] = PROB_HALF;
  rc = RangeDecoder{input, input + inputSize, 0xFFFFFFFF, 0, false};
  // The coder's first byte is always 0; the next four are the start of the code.
  if (NextByte() != 0) return false;
  for (int i = 0; i < 4; i++) rc.code = rc.code << 8 | NextByte();

  uint32_t pos = 0, state = 0, rep[4] = {0, 0, 0, 0};
  while (!rc.exhausted) {
    uint32_t posState = pos & (POS_STATES - 1), length = 1;  // 1: a short repeat
    if (!Bit(model.isMatch[state][posState])) {
      if (pos >= outputSize) return false;
      output[pos] = (uint8_t)Literal(model, output, pos, state, rep[0]);
      pos++;
      state = AfterLiteral[state];
      continue;
    }
    if (Bit(model.isRep[state])) {
      if (!pos) return false;
      if (!Bit(model.isRepG0[state])) {
        if (!Bit(model.isRep0Long[state][posState])) {
          state = AfterShortRep(state);
          goto copy;
        }
      } else {
        uint32_t distance;
        if (!Bit(model.isRepG1[state])) {
          distance = rep[1];
        } else {
          if (!Bit(model.isRepG2[state])) {
            distance = rep[2];
          } else {
            distance = rep[3];
            rep[3] = rep[2];
          }
          rep[2] = rep[1];
        }
        rep[1] = rep[0];
        rep[0] = distance;
      }
      length = MIN_MATCH + Length(model.repLength, posState);
      state = AfterRep(state);
    } else {
      rep[3] = rep[2];
      rep[2] = rep[1];
      rep[1] = rep[0];
      length = Length(model.matchLength, posState);
      rep[0] = Distance(model, length);
      length += MIN_MATCH;
      state = AfterMatch(state);
      if (rep[0] == END_MARKER) {
        // The coder ends on a whole byte: the stream is over and its code has run down to 0.
        Normalize();
        *produced = pos;
        return !rc.exhausted && rc.next == rc.end && rc.code == 0;
      }
      if (rep[0] >= pos) return false;
    }
  copy:
    if (length > outputSize - pos) return false;
    for (; length; length--, pos++) output[pos] = output[pos - rep[0] - 1];
  }
  return false;
}
