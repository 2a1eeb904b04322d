// What an instruction does to the flow of control, read from its text:
// the kinds the arrows, the links and the graph are drawn from.

export const Kind = Object.freeze({
  None: 0,
  Conditional: 1, // jcc, loop, jcxz: taken or not
  Jump: 2, // jmp to an address in the text
  Call: 3, // call to an address in the text
  Return: 4, // ret, retf, iret
  JumpElsewhere: 5, // jmp through a register, memory or a far pointer
  CallElsewhere: 6,
  Stop: 7, // ud2, hlt: the flow ends here
});

// Kinds after which the next instruction is not reached by falling through.
export function endsFlow(kind) {
  return kind === Kind.Jump || kind === Kind.Return || kind === Kind.JumpElsewhere ||
    kind === Kind.Stop;
}

export function hasTarget(kind) {
  return kind === Kind.Conditional || kind === Kind.Jump || kind === Kind.Call;
}

const kPrefixWords = new Set(['lock', 'rep', 'repe', 'repne', 'repz', 'repnz']);
const kReturns = new Set(['ret', 'retf', 'iret', 'iretd', 'iretw']);

function isHex(c) {
  return (c >= 0x30 && c <= 0x39) || (c >= 0x41 && c <= 0x46);
}

// The kind of the instruction whose text is s[a, b). A branch's target is
// the eight hex digits after the mnemonic; targetAt returns where they are.
export function classify(s, a, b) {
  let c = s.charCodeAt(a);
  // Prefix words come first ("lock ret").
  while (c === 0x6c || c === 0x72) {
    const sp = s.indexOf(' ', a);
    if (sp < 0 || sp >= b || !kPrefixWords.has(s.slice(a, sp))) break;
    a = sp + 1;
    c = s.charCodeAt(a);
  }
  if (c === 0x75 || c === 0x68) {
    const t = s.slice(a, b);
    return t === 'ud2' || t === 'hlt' ? Kind.Stop : Kind.None;
  }
  if (c !== 0x6a && c !== 0x63 && c !== 0x6c && c !== 0x72 && c !== 0x69) return Kind.None;
  let sp = s.indexOf(' ', a);
  if (sp < 0 || sp > b) sp = b;
  const mn = s.slice(a, sp);
  let direct = b - sp === 9;
  for (let k = sp + 1; direct && k < b; ++k) direct = isHex(s.charCodeAt(k));
  if (mn === 'call') return direct ? Kind.Call : Kind.CallElsewhere;
  if (mn === 'jmp') return direct ? Kind.Jump : Kind.JumpElsewhere;
  if (c === 0x6a || mn.startsWith('loop')) return direct ? Kind.Conditional : Kind.None;
  if (kReturns.has(mn)) return Kind.Return;
  return Kind.None;
}

// A record's text field, [start, end) in the listing s, for the record
// s[r, e) with e on its '#'. Fields are split at '|'; the text may hold
// '|' itself, so it runs from the second '|' to the last but one.
export function textRange(s, r, e) {
  const p1 = s.indexOf('|', r + 8);
  const p2 = s.indexOf('|', p1 + 1);
  const p4 = s.lastIndexOf('|', e - 1);
  const p3 = s.lastIndexOf('|', p4 - 1);
  return [p2 + 1, p3];
}
