// Mod_RM_SIB_EX: the two-byte map's forms whose ModRM byte names a memory
// operand (mod 00, 01, 10). Every text is a row of kMemoryForms, or of
// kScalarMemoryForms under an F2 or F3 prefix, or of kD6Memory.
#include "decoder_0f/decoder_0f.h"
#include "decoder_0f/forms.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

using namespace two_byte;  // NOLINT: the table vocabulary

// By second opcode byte, then by the reg field. The keyword is that of the
// memory operand; kWordRule turns it into Word and G into the 16-bit row
// under 66 (G is 32-bit otherwise). The formats put no blank after a comma.
constexpr Form kMemoryForms[] = {
    // clang-format off
    // B          reg      mnemonic            operands               flags              keyword
    {0x00, 0x00, R(0, 5), ByReg(NewSet),      {kMem},                0,                 kWord},
    {0x00, 0x00, R(6, 7), ByReg(NewSet),      {kMem},                kInvalid,          kWord},
    {0x01, 0x01, R(0, 3), ByReg(NewSet2),     {kMem},                0,                 kFword},
    {0x01, 0x01, R(4, 4), ByReg(NewSet2),     {kMem},                0,                 kWord},
    {0x01, 0x01, R(5, 5), ByReg(NewSet2),     {kMem},                kInvalid,          kWord},
    {0x01, 0x01, R(6, 6), ByReg(NewSet2),     {kMem},                0,                 kWord},
    {0x01, 0x01, R(7, 7), ByReg(NewSet2),     {kMem},                0,                 kByte},
    {0x02, 0x02, kAny,    Lit("lar"),         {kGReg, kMem},         kWordRule,         kDword},
    {0x03, 0x03, kAny,    Lit("lsl"),         {kGReg, kMem},         kWordRule,         kDword},
    {0x0D, 0x0D, R(0, 0), Lit("prefetch"),    {kMem},                0,                 kQword},
    {0x0D, 0x0D, R(1, 1), Lit("prefetchw"),   {kMem},                0,                 kQword},
    {0x0D, 0x0D, R(2, 7), Lit("???"),         {},                    0,                 kQword},
    {0x10, 0x10, kAny,    Lit("movups"),      {kXmmReg, kMem},       0,                 kDQword},
    {0x11, 0x11, kAny,    Lit("movups"),      {kMem, kXmmReg},       0,                 kDQword},
    {0x12, 0x12, kAny,    Lit("movlps"),      {kXmmReg, kMem},       0,                 kQword},
    {0x13, 0x13, kAny,    Lit("movlps"),      {kMem, kXmmReg},       0,                 kQword},
    {0x14, 0x14, kAny,    Lit("unpcklps"),    {kXmmReg, kMem},       0,                 kDQword},
    {0x15, 0x15, kAny,    Lit("unpckhps"),    {kXmmReg, kMem},       0,                 kDQword},
    {0x16, 0x16, kAny,    Lit("movhps"),      {kXmmReg, kMem},       0,                 kQword},
    {0x17, 0x17, kAny,    Lit("movhps"),      {kMem, kXmmReg},       0,                 kQword},
    {0x18, 0x18, R(0, 3), ByReg(NewSet3),     {kMem},                kComma,            kQword},
    {0x18, 0x18, R(4, 7), ByReg(NewSet3),     {kMem},                kComma | kInvalid, kQword},
    {0x28, 0x28, kAny,    Lit("movaps"),      {kXmmReg, kMem},       0,                 kDQword},
    {0x29, 0x29, kAny,    Lit("movaps"),      {kMem, kXmmReg},       0,                 kDQword},
    {0x2A, 0x2A, kAny,    Entry(NewSet4, 2),  {kXmmReg, kMem},       0,                 kQword},
    {0x2C, 0x2C, kAny,    Entry(NewSet4, 4),  {kMmReg, kMem},        0,                 kDQword},
    {0x2D, 0x2D, kAny,    Entry(NewSet4, 5),  {kMmReg, kMem},        0,                 kDQword},
    {0x2E, 0x2E, kAny,    Entry(NewSet4, 6),  {kXmmReg, kMem},       kWordRule,         kDword},
    {0x2F, 0x2F, kAny,    Entry(NewSet4, 7),  {kXmmReg, kMem},       kWordRule,         kDword},
    {0x40, 0x4F, kAny,    ByNibble(NewSet5),  {kGReg, kMem},         kWordRule,         kDword},
    {0x51, 0x59, kAny,    ByNibble(NewSet6),  {kXmmReg, kMem},       0,                 kDQword},
    {0x5C, 0x5F, kAny,    ByNibble(NewSet6),  {kXmmReg, kMem},       0,                 kDQword},
    {0x60, 0x6B, kAny,    ByNibble(NewSet7),  {kMmReg, kMem},        0,                 kQword},
    {0x6E, 0x6E, kAny,    Entry(NewSet7, 14), {kMmReg, kMem},        kWordRule,         kDword},
    {0x6F, 0x6F, kAny,    Entry(NewSet7, 15), {kMmReg, kMem},        0,                 kQword},
    {0x70, 0x70, kAny,    Entry(NewSet8, 0),  {kMmReg, kMem, kImm},  kImm8,             kQword},
    {0x74, 0x76, kAny,    ByNibble(NewSet8),  {kMmReg, kMem},        0,                 kQword},
    {0x7E, 0x7E, kAny,    Entry(NewSet7, 14), {kMem, kMmReg},        kWordRule,         kDword},
    {0x7F, 0x7F, kAny,    Entry(NewSet7, 15), {kMem, kMmReg},        0,                 kQword},
    {0x90, 0x9F, kAny,    ByNibble(NewSet9),  {kMem},                0,                 kByte},
    {0xA3, 0xA3, kAny,    ByNibble(NewSet10), {kMem, kGReg},         kWordRule,         kDword},
    {0xA4, 0xA4, kAny,    ByNibble(NewSet10), {kMem, kGReg, kImm},   kWordRule | kImm8, kDword},
    {0xA5, 0xA5, kAny,    ByNibble(NewSet10), {kMem, kGReg, kCl},    kWordRule,         kDword},
    {0xAB, 0xAB, kAny,    ByNibble(NewSet10), {kMem, kGReg},         kWordRule,         kDword},
    {0xAC, 0xAC, kAny,    ByNibble(NewSet10), {kMem, kGReg, kImm},   kWordRule | kImm8, kDword},
    {0xAD, 0xAD, kAny,    ByNibble(NewSet10), {kMem, kGReg, kCl},    kWordRule,         kDword},
    {0xAE, 0xAE, R(0, 1), ByReg(NewSet10Ex),  {kMem},                0,                 k512Byte},
    {0xAE, 0xAE, R(2, 3), ByReg(NewSet10Ex),  {kMem},                0,                 kDword},
    {0xAE, 0xAE, R(4, 7), ByReg(NewSet10Ex),  {kMem},                kInvalidCap,       kDword},
    {0xAF, 0xAF, kAny,    ByNibble(NewSet10), {kGReg, kMem},         kWordRule,         kDword},
    {0xB0, 0xB0, kAny,    ByNibble(NewSet11), {kMem, kR8Reg},        0,                 kByte},
    {0xB1, 0xB1, kAny,    ByNibble(NewSet11), {kMem, kGReg},         kWordRule,         kDword},
    {0xB2, 0xB2, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kFword},
    {0xB3, 0xB3, kAny,    ByNibble(NewSet11), {kMem, kGReg},         kWordRule,         kDword},
    {0xB4, 0xB5, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kFword},
    {0xB6, 0xB6, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kByte},
    {0xB7, 0xB7, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kWord},
    {0xBB, 0xBB, kAny,    ByNibble(NewSet11), {kMem, kGReg},         kWordRule,         kDword},
    {0xBC, 0xBD, kAny,    ByNibble(NewSet11), {kGReg, kMem},         kWordRule,         kDword},
    {0xBE, 0xBE, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kByte},
    {0xBF, 0xBF, kAny,    ByNibble(NewSet11), {kGReg, kMem},         0,                 kWord},
    {0xC0, 0xC0, kAny,    Lit("xadd"),        {kMem, kR8Reg},        0,                 kByte},
    {0xC1, 0xC1, kAny,    Lit("xadd"),        {kMem, kGReg},         kWordRule,         kDword},
    {0xC2, 0xC2, kAny,    ByImm(NewSet12, "cmpps"), {kXmmReg, kMem, kPredImm},
                          kImm8, kDQword},
    {0xC4, 0xC4, kAny,    Lit("pinsrw"),      {kMmReg, kMem, kImm},  kImm8,             kWord},
    {0xC5, 0xC5, kAny,    Lit("pextrw"),      {kGReg, kMem, kImm},   kImm8,             kQword},
    {0xC6, 0xC6, kAny,    Lit("shufps"),      {kXmmReg, kMem, kImm}, kImm8,             kDQword},
    {0xC7, 0xC7, kAny,    Lit("cmpxchg8b"),   {kMem},                0,                 kQword},
    {0xD1, 0xD3, kAny,    ByNibble(NewSet13), {kMmReg, kMem},        0,                 kQword},
    {0xD5, 0xD5, kAny,    ByNibble(NewSet13), {kMmReg, kMem},        0,                 kQword},
    {0xD7, 0xD7, kAny,    Entry(NewSet13, 7), {kGReg, kMem},         0,                 kQword},
    {0xD8, 0xDF, kAny,    ByNibble(NewSet13), {kMmReg, kMem},        0,                 kQword},
    {0xE0, 0xE5, kAny,    ByNibble(NewSet14), {kMmReg, kMem},        0,                 kQword},
    {0xE7, 0xE7, kAny,    Entry(NewSet14, 7), {kMem, kMmReg},        0,                 kQword},
    {0xE8, 0xEF, kAny,    ByNibble(NewSet14), {kMmReg, kMem},        0,                 kQword},
    {0xF1, 0xF3, kAny,    ByNibble(NewSet15), {kMmReg, kMem},        0,                 kQword},
    {0xF5, 0xFA, kAny,    ByNibble(NewSet15), {kMmReg, kMem},        0,                 kQword},
    {0xFC, 0xFE, kAny,    ByNibble(NewSet15), {kMmReg, kMem},        0,                 kQword},
    // clang-format on
};

// The scalar single-precision forms that an F2 or F3 prefix right before
// the 0F selects: always a Dword operand.
constexpr Form kScalarMemoryForms[] = {
    // clang-format off
    {0x10, 0x10, kAny, Lit("movss"),               {kXmmReg, kMem},           0,     kDword},
    {0x11, 0x11, kAny, Lit("movss"),               {kMem, kXmmReg},           0,     kDword},
    {0x2A, 0x2A, kAny, Lit("cvtsi2ss"),            {kXmmReg, kMem},           0,     kDword},
    {0x2C, 0x2C, kAny, Lit("cvttss2si"),           {kGReg, kMem},             0,     kDword},
    {0x2D, 0x2D, kAny, Lit("cvtss2si"),            {kGReg, kMem},             0,     kDword},
    {0x51, 0x59, kAny, ByNibble(NewSet6Ex),        {kXmmReg, kMem},           0,     kDword},
    {0x5C, 0x5F, kAny, ByNibble(NewSet6Ex),        {kXmmReg, kMem},           0,     kDword},
    {0xC2, 0xC2, kAny, ByImm(NewSet12Ex, "cmpss"), {kXmmReg, kMem, kPredImm}, kImm8, kDword},
    // clang-format on
};

// 0F D6 after 66, F2 or F3, by operand order; the mnemonic is NewSet16 by the
// byte before the 0F (66 movq, F2 movdq2q, F3 movq2dq).
constexpr Form kD6Memory[2] = {
    // clang-format off
    {0xD6, 0xD6, kAny, ByPrefix(NewSet16), {kXmmReg, kMem}, kCountsPrefix, kQword},  // F2, F3
    {0xD6, 0xD6, kAny, ByPrefix(NewSet16), {kMem, kXmmReg}, 0,             kQword},  // 66
    // clang-format on
};

// A byte may have several rows split by the reg field, as 01 has five, and FindRow leaves the scan
// at the first row that does not cover the byte. Keep a new row next to the others of its byte.
// Since only ModRM bits 5-0 are compared, 18 and 58, which differ in mod alone, find the same row.
static_assert(RowsOfEachByteAdjacent(kMemoryForms), "rows of one byte must stand together");
// The same rule holds for the scalar rows. They are tried first under the repeat flag, and their
// keyword is Dword where the plain row of the same byte may say DQword.
static_assert(RowsOfEachByteAdjacent(kScalarMemoryForms), "rows of one byte must stand together");
// The index is computed from the rows at compile time, so the two cannot drift apart. Bytes
// without a memory row, such as 50, keep 0xFF in it and yield a null form.
constexpr FormTable kMemoryTable = MakeFormTable(kMemoryForms);
// A miss in this table is no error: FindForm then asks the plain one, so a byte needs a row here
// only if the repeat prefix changes its text, operands or keyword.
constexpr FormTable kScalarMemoryTable = MakeFormTable(kScalarMemoryForms);

}  // namespace

// Decodes one memory form. The order of steps is fixed by what each one needs: the row supplies
// the size keyword, the keyword goes into the operand text, and only the formatted operand tells
// how long it is and thus where an immediate lies. The caller must have ruled out mod 11, which is
// not tested here.
void Mod_RM_SIB_EX(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t b,
                   bool memory_first) {
  // The operand's length is not known yet, so the entry position is held fixed and later offsets
  // are counted from it.
  const uint32_t at = index;  // on the second opcode byte
  // D6 has no row in either table and is chosen by memory_first alone: true takes the row that
  // prints memory before the xmm register, false the one that prints it after and counts its
  // prefix in InstrSize. For D6 the pointer is therefore never null, while FindForm may return
  // null for other bytes.
  const Form* f = b == 0xD6 ? &kD6Memory[memory_first ? 1 : 0]
                            : FindForm(kMemoryTable, kScalarMemoryTable, p.repeat, b, buf[at + 1]);
  // The null test has to come first, because the flags are read through the pointer. Both the
  // prefix and the row's kWordRule are needed: 66 0F AF turns Dword into Word and takes G from the
  // 16-bit row, while 66 0F C0, whose row lacks the flag, keeps Byte.
  const bool word = f && p.operand_size && (f->flags & kWordRule);
  // Without a row the keyword falls back to Qword, so that regSize still gets a valid index. The
  // operand has to be formatted even then, since its length decides where the next instruction
  // starts.
  const uint8_t keyword = word ? uint8_t{kWord} : f ? f->keyword : uint8_t{kQword};

  // This local owns the operand text. Fields holds only a pointer to it, so it must live until
  // WriteForm has returned.
  MemOperand m;
  // HexText is handed over here, and this function writes no opcode or ModRM digits itself, unlike
  // the register decoder. The call must come before WriteForm, which puts the immediate's digits
  // at the end of HexText and copies the operand text into the line.
  FormatMemOperand(buf, at, p, regSize[keyword], MemStyle::kTwoByte, &m, d.HexText);
  // The size m.size counts from the second opcode byte, so buf[at + m.size] is the first byte
  // behind the operand. It is read for every form, which means the buffer must reach one byte
  // beyond the operand even when no immediate follows. The row number is tied to the Word decision
  // above, so that the general register and the keyword change together: 1 selects 16-bit names, 2
  // selects 32-bit ones.
  const Fields v{
      b, m.reg, m.rm, buf[at + m.size], p.last_prefix, static_cast<uint8_t>(word ? 1 : 2), &m.text};
  // Under a repeat prefix this empties AsmText, which does not harm the operand because its text
  // is kept apart in m until now. A null form adds nothing, and both counts come back as 0.
  const FormBytes added = WriteForm(d, f, v, p.repeat);
  // Take 0F 70 01 05, whose operand is a plain register address: the opcode and ModRM bytes give a
  // size of 2 and the immediate makes it 3. For F3 0F 58 01 with the repeat flag set there is no
  // immediate, but the prefix is counted, which gives 3 again.
  d.InstrSize = m.size + added.imm + added.prefix;
  // The 1 is taken off because the index must rest on the last byte rather than behind it. In 0F
  // 70 01 05 that is at + 2 + 1 - 1, the immediate at at + 2. The prefix count is left out since
  // that byte stands before the entry position; adding it would skip a byte of the next
  // instruction.
  index = at + m.size + added.imm - 1;
}

}  // namespace nemrik
