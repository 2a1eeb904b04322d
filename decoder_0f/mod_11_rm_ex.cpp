// Mod_11_RM_EX: the two-byte map's forms whose ModRM byte has mod 11, every
// operand a register or an immediate. Every text is a row of
// kRegisterForms, or of kScalarRegisterForms under an F2 or F3 prefix, or of
// kD6Register.
#include "decoder_0f/decoder_0f.h"
#include "decoder_0f/forms.h"
#include "listing/tables.h"

namespace nemrik {
namespace {

using namespace two_byte;  // NOLINT: the table vocabulary

// By second opcode byte, then by the reg field or the whole ModRM byte. G
// follows the operand-size prefix; R8, R16 and R32 do not. kSpaced marks
// the formats with a blank after the comma.
constexpr Form kRegisterForms[] = {
    // clang-format off
    // B          ModRM      mnemonic             operands                 flags
    {0x00, 0x00, R(0, 5),  ByReg(NewSet),       {kR16Rm},                0},
    {0x00, 0x00, R(6, 7),  ByReg(NewSet),       {kR16Rm},                kInvalidCap},
    {0x01, 0x01, R(0, 3),  ByReg(NewSet2),      {kR32Rm},                0},
    {0x01, 0x01, R(4, 4),  ByReg(NewSet2),      {kR16Rm},                0},
    {0x01, 0x01, R(5, 5),  ByReg(NewSet2),      {kR16Rm},                kInvalidCap},
    {0x01, 0x01, R(6, 6),  ByReg(NewSet2),      {kR16Rm},                0},
    {0x01, 0x01, R(7, 7),  ByReg(NewSet2),      {kR8Rm},                 0},
    {0x02, 0x02, kAny,     Lit("lar"),          {kGReg, kGRm},           kSpaced},
    {0x03, 0x03, kAny,     Lit("lsl"),          {kGReg, kGRm},           kSpaced},
    {0x0D, 0x0D, R(0, 0),  Lit("prefetch"),     {kGRm},                  0},
    {0x0D, 0x0D, R(1, 1),  Lit("prefetchw"),    {kGRm},                  0},
    {0x0D, 0x0D, R(2, 7),  Lit("???"),          {},                      kInvalidCap},
    {0x10, 0x10, kAny,     Lit("movups"),       {kXmmReg, kXmmRm},       kSpaced},
    {0x11, 0x11, kAny,     Lit("movups"),       {kXmmRm, kXmmReg},       kSpaced},
    {0x12, 0x12, kAny,     Lit("movhlps"),      {kXmmReg, kXmmRm},       kSpaced},
    {0x13, 0x13, kAny,     Lit("movlps"),       {kXmmRm, kXmmReg},       kSpaced},
    {0x14, 0x14, kAny,     Lit("unpcklps"),     {kXmmReg, kXmmRm},       kSpaced},
    {0x15, 0x15, kAny,     Lit("unpckhps"),     {kXmmReg, kXmmRm},       kSpaced},
    {0x16, 0x16, kAny,     Lit("movlhps"),      {kXmmReg, kXmmRm},       kSpaced},
    {0x17, 0x17, kAny,     Lit("movhps"),       {kXmmRm, kXmmReg},       kSpaced},
    {0x18, 0x18, R(0, 3),  ByReg(NewSet3),      {kGRm},                  kComma | kSpaced},
    {0x18, 0x18, R(4, 7),  ByReg(NewSet3),      {kGRm},
                           kComma | kSpaced | kInvalidCap},
    {0x20, 0x20, kAny,     Lit("mov"),          {kGRm, kCrReg},          0},
    {0x21, 0x21, kAny,     Lit("mov"),          {kGRm, kDrReg},          0},
    {0x22, 0x22, kAny,     Lit("mov"),          {kCrReg, kGRm},          0},
    {0x23, 0x23, kAny,     Lit("mov"),          {kDrReg, kGRm},          0},
    {0x28, 0x28, kAny,     Lit("movaps"),       {kXmmReg, kXmmRm},       kSpaced},
    {0x29, 0x29, kAny,     Lit("movaps"),       {kXmmRm, kXmmReg},       kSpaced},
    {0x2A, 0x2A, kAny,     Entry(NewSet4, 2),   {kXmmReg, kMmRm},        kSpaced},
    {0x2C, 0x2C, kAny,     Entry(NewSet4, 4),   {kMmReg, kXmmRm},        kSpaced},
    {0x2D, 0x2D, kAny,     Entry(NewSet4, 5),   {kMmReg, kXmmRm},        kSpaced},
    {0x2E, 0x2E, kAny,     Entry(NewSet4, 6),   {kXmmReg, kXmmRm},       kSpaced},
    {0x2F, 0x2F, kAny,     Entry(NewSet4, 7),   {kXmmReg, kXmmRm},       kSpaced},
    {0x40, 0x4F, kAny,     ByNibble(NewSet5),   {kGReg, kGRm},           0},
    {0x50, 0x50, kAny,     Lit("movmskps"),     {kGReg, kXmmRm},         0},
    {0x51, 0x59, kAny,     ByNibble(NewSet6),   {kXmmReg, kXmmRm},       0},
    {0x5C, 0x5F, kAny,     ByNibble(NewSet6),   {kXmmReg, kXmmRm},       0},
    {0x60, 0x6B, kAny,     ByNibble(NewSet7),   {kMmReg, kMmRm},         0},
    {0x6E, 0x6F, kAny,     ByNibble(NewSet7),   {kMmReg, kMmRm},         0},
    {0x70, 0x70, kAny,     Entry(NewSet8, 0),   {kMmReg, kMmRm, kImm},   kImm8},
    {0x71, 0x71, R(2, 2),  Lit("psrlw"),        {kMmRm, kImm},           kImm8},
    {0x71, 0x71, R(4, 4),  Lit("psraw"),        {kMmRm, kImm},           kImm8},
    {0x71, 0x71, R(6, 6),  Lit("psllw"),        {kMmRm, kImm},           kImm8},
    {0x71, 0x71, kAny,     Lit("???"),          {},                      kImm8 | kInvalidCap},
    {0x72, 0x72, R(2, 2),  Lit("psrld"),        {kMmRm, kImm},           kImm8},
    {0x72, 0x72, R(4, 4),  Lit("psrad"),        {kMmRm, kImm},           kImm8},
    {0x72, 0x72, R(6, 6),  Lit("pslld"),        {kMmRm, kImm},           kImm8},
    {0x72, 0x72, kAny,     Lit("???"),          {},                      kImm8 | kInvalidCap},
    {0x74, 0x76, kAny,     ByNibble(NewSet8),   {kMmReg, kMmRm},         0},
    {0x7E, 0x7E, kAny,     Entry(NewSet7, 14),  {kGRm, kMmReg},          0},
    {0x7F, 0x7F, kAny,     Entry(NewSet7, 15),  {kMmRm, kMmReg},         0},
    {0x90, 0x9F, kAny,     ByNibble(NewSet9),   {kR8Rm},                 0},
    {0xA3, 0xA3, kAny,     ByNibble(NewSet10),  {kGRm, kGReg},           0},
    {0xA4, 0xA4, kAny,     ByNibble(NewSet10),  {kGRm, kGReg, kImm},     kImm8},
    {0xA5, 0xA5, kAny,     ByNibble(NewSet10),  {kGRm, kGReg, kCl},      0},
    {0xAB, 0xAB, kAny,     ByNibble(NewSet10),  {kGRm, kGReg},           0},
    {0xAC, 0xAC, kAny,     ByNibble(NewSet10),  {kGRm, kGReg, kImm},     kImm8},
    {0xAD, 0xAD, kAny,     ByNibble(NewSet10),  {kGRm, kGReg, kCl},      0},
    {0xAE, 0xAE, R(0, 3),  ByReg(NewSet10Ex),   {kGRm},                  0},
    {0xAE, 0xAE, Is(0xE8), Lit("lfence"),       {},                      0},
    {0xAE, 0xAE, Is(0xF0), Lit("mfence"),       {},                      0},
    {0xAE, 0xAE, Is(0xF8), Lit("sfence"),       {},                      0},
    {0xAE, 0xAE, kAny,     Lit(""),             {},                      kInvalidCap},
    {0xAF, 0xAF, kAny,     Entry(NewSet10, 15), {kGReg, kGRm},           0},
    {0xB0, 0xB0, kAny,     ByNibble(NewSet11),  {kR8Rm, kR8Reg},         0},
    {0xB1, 0xB1, kAny,     ByNibble(NewSet11),  {kGRm, kGReg},           0},
    {0xB2, 0xB2, kAny,     ByNibble(NewSet11),  {kGReg, kR32Rm},         0},
    {0xB3, 0xB3, kAny,     ByNibble(NewSet11),  {kGRm, kGReg},           0},
    {0xB4, 0xB5, kAny,     ByNibble(NewSet11),  {kGReg, kR32Rm},         0},
    {0xB6, 0xB6, kAny,     ByNibble(NewSet11),  {kGReg, kR8Rm},          0},
    {0xB7, 0xB7, kAny,     ByNibble(NewSet11),  {kGReg, kR16Rm},         0},
    {0xBA, 0xBA, R(4, 4),  Lit("bt"),           {kGRm, kImm},            kImm8},
    {0xBA, 0xBA, R(5, 5),  Lit("bts"),          {kGRm, kImm},            kImm8},
    {0xBA, 0xBA, R(6, 6),  Lit("btr"),          {kGRm, kImm},            kImm8},
    {0xBA, 0xBA, R(7, 7),  Lit("btc"),          {kGRm, kImm},            kImm8},
    {0xBA, 0xBA, R(0, 3),  Lit("???"),          {},                      kImm8 | kInvalidCap},
    {0xBB, 0xBB, kAny,     ByNibble(NewSet11),  {kGRm, kGReg},           0},
    {0xBC, 0xBD, kAny,     ByNibble(NewSet11),  {kGReg, kR32Rm},         0},
    {0xBE, 0xBE, kAny,     ByNibble(NewSet11),  {kGReg, kR8Rm},          0},
    {0xBF, 0xBF, kAny,     ByNibble(NewSet11),  {kGReg, kR16Rm},         0},
    {0xC0, 0xC0, kAny,     Lit("xadd"),         {kR8Rm, kR8Reg},         0},
    {0xC1, 0xC1, kAny,     Lit("xadd"),         {kGRm, kGReg},           0},
    {0xC2, 0xC2, kAny,     ByImm(NewSet12, "cmpps"), {kXmmReg, kXmmRm, kPredImm},
                           kImm8},
    {0xC4, 0xC4, kAny,     Lit("pinsrw"),       {kMmReg, kR16Rm, kImm},  kImm8},
    {0xC5, 0xC5, kAny,     Lit("pextrw"),       {kGReg, kMmRm, kImm},    kImm8},
    {0xC6, 0xC6, kAny,     Lit("shufps"),       {kXmmReg, kXmmRm, kImm}, kImm8},
    {0xD1, 0xD3, kAny,     ByNibble(NewSet13),  {kMmReg, kMmRm},         0},
    {0xD5, 0xD5, kAny,     ByNibble(NewSet13),  {kMmReg, kMmRm},         0},
    {0xD7, 0xD7, kAny,     Entry(NewSet13, 7),  {kGReg, kMmRm},          0},
    {0xD8, 0xDF, kAny,     ByNibble(NewSet13),  {kMmReg, kMmRm},         0},
    {0xE0, 0xE5, kAny,     ByNibble(NewSet14),  {kMmReg, kMmRm},         0},
    {0xE7, 0xE7, kAny,     Entry(NewSet14, 7),  {kGRm, kMmReg},          0},
    {0xE8, 0xEF, kAny,     ByNibble(NewSet14),  {kMmReg, kMmRm},         0},
    {0xF1, 0xF3, kAny,     ByNibble(NewSet15),  {kMmReg, kMmRm},         0},
    {0xF5, 0xFA, kAny,     ByNibble(NewSet15),  {kMmReg, kMmRm},         0},
    {0xFC, 0xFE, kAny,     ByNibble(NewSet15),  {kMmReg, kMmRm},         0},
    // clang-format on
};

// The scalar single-precision forms that an F2 or F3 prefix right before
// the 0F selects.
constexpr Form kScalarRegisterForms[] = {
    // clang-format off
    {0x10, 0x10, kAny, Lit("movss"),               {kXmmReg, kXmmRm},           kSpaced},
    {0x11, 0x11, kAny, Lit("movss"),               {kXmmRm, kXmmReg},           kSpaced},
    {0x2A, 0x2A, kAny, Lit("cvtsi2ss"),            {kXmmReg, kGRm},             kSpaced},
    {0x2C, 0x2C, kAny, Lit("cvttss2si"),           {kGReg, kXmmRm},             kSpaced},
    {0x2D, 0x2D, kAny, Lit("cvtss2si"),            {kGReg, kXmmRm},             kSpaced},
    {0x51, 0x59, kAny, ByNibble(NewSet6Ex),        {kXmmReg, kXmmRm},           0},
    {0x5C, 0x5F, kAny, ByNibble(NewSet6Ex),        {kXmmReg, kXmmRm},           0},
    {0xC2, 0xC2, kAny, ByImm(NewSet12Ex, "cmpss"), {kXmmReg, kXmmRm, kPredImm}, kImm8},
    // clang-format on
};

// 0F D6 after 66, F2 or F3; the mnemonic is NewSet16 by the byte before the
// 0F.
constexpr Form kD6Register[3] = {
    // clang-format off
    {0xD6, 0xD6, kAny, ByPrefix(NewSet16), {kXmmRm, kXmmReg}, 0},              // 66 movq
    {0xD6, 0xD6, kAny, ByPrefix(NewSet16), {kMmReg, kXmmRm},  kCountsPrefix},  // F2 movdq2q
    {0xD6, 0xD6, kAny, ByPrefix(NewSet16), {kXmmReg, kMmRm},  kCountsPrefix},  // F3 movq2dq
    // clang-format on
};

// FindRow starts at the first row of a byte and stops at the first row that does not cover it, so
// a row set apart from its group would never be reached. The check does not cover the order inside
// a group, which matters as well. Byte 71 shows it: ModRM D0 gives 16 after masking and matches
// R(2, 2), which spans 16 to 23, while C8 gives 8, passes the three shift rows and ends at kAny.
// With kAny moved to the front, the shift rows would be dead and this assertion would still hold.
static_assert(RowsOfEachByteAdjacent(kRegisterForms), "rows of one byte must stand together");
// The scalar table is scanned by the same FindRow and so needs the same grouping. Here each byte
// has at most one row, and that row takes any ModRM value.
static_assert(RowsOfEachByteAdjacent(kScalarRegisterForms), "rows of one byte must stand together");
// The table and its index are built at compile time, so adding or moving a row needs no other
// edit. The row count must stay below 255, because 0xFF in the index means that no row covers the
// byte.
constexpr FormTable kRegisterTable = MakeFormTable(kRegisterForms);
// This table lists only the bytes whose form changes under a repeat prefix. For any other byte
// FindForm goes on to the plain table: with the repeat flag set, 58 finds its row here, while 28
// is still printed from the movaps row above.
constexpr FormTable kScalarRegisterTable = MakeFormTable(kScalarRegisterForms);

// Picks the row for a register form, or null when there is none, which WriteForm accepts. The rows
// are constants with static storage, so the pointer stays valid and nobody has to free it.
const Form* FindRegisterForm(const Prefixes& p, uint8_t b, uint8_t modrm) {
  // D6 has to be split off before the lookup, since neither table has a row for it: its operands
  // depend on which prefix stands before the 0F, and the tables know only whether the repeat flag
  // is set.
  if (b != 0xD6) return FindForm(kRegisterTable, kScalarRegisterTable, p.repeat, b, modrm);
  switch (p.last_prefix) {
    // The r/m register is printed first here, so ModRM C1 (reg 0, r/m 1) puts xmm register 1
    // before xmm register 0. This row does not count its prefix in InstrSize, unlike the two
    // below.
    case 0x66:
      return &kD6Register[0];
    // After F2 the order turns round and the register files differ: the same C1 prints mm register
    // 0, then xmm register 1.
    case 0xF2:
      return &kD6Register[1];
    // F3 mirrors F2, with the xmm register by reg and the mm register by r/m.
    case 0xF3:
      return &kD6Register[2];
    // D6 with any other byte before the 0F has no row, so no mnemonic, operand or remark is
    // written for it.
    default:
      return nullptr;
  }
}

}  // namespace

// Decodes one register form: the hex bytes first, then the fields, the row and the text, and last
// the size and the index. The ModRM byte is taken to have mod 11 and is not tested here. Three
// bytes are read from the index on, whether or not the form has an immediate, so the buffer must
// be readable one byte past the ModRM byte.
void Mod_11_RM_EX(Decoded& d, const uint8_t* buf, uint32_t& index, const Prefixes& p, uint8_t b) {
  // The entry position is kept because every read and the final index are offsets from it.
  const uint32_t at = index;  // on the second opcode byte
  const uint8_t modrm = buf[at + 1];
  // These two bytes must go into HexText before WriteForm, which appends the immediate behind
  // them. For 0F 70 C1 05 this step adds 70C1 and WriteForm then adds a blank and 05.
  d.HexText.Hex2(b);
  d.HexText.Hex2(modrm);
  // The initializers follow the member order of Fields, so a member moved there must be moved here
  // too. ModRM D8 gives reg 3 and r/m 0. The byte at offset 2 is fetched before it is known to be
  // an immediate; without kImm8 it belongs to whatever follows and must not be printed. The
  // register row comes straight from the operand-size flag, 1 for 16-bit and 2 for 32-bit. The
  // memory text is null, so no row reachable from here may use kMem, which PutOperand
  // dereferences.
  const Fields v{b,
                 static_cast<uint8_t>((modrm >> 3) & 7),
                 static_cast<uint8_t>(modrm & 7),
                 buf[at + 2],
                 p.last_prefix,
                 static_cast<uint8_t>(p.operand_size ? 1 : 2),
                 nullptr};
  // With the repeat flag and a row found, this call replaces the text gathered so far; without a
  // row that text stays as it was. The return value tells how many bytes to add to the opcode and
  // ModRM bytes.
  const FormBytes added = WriteForm(d, FindRegisterForm(p, b, modrm), v, p.repeat);
  // The 2 stands for the second opcode byte and the ModRM byte. For 0F 70 C1 05 the immediate
  // makes it 3; for F3 0F 58 C1 with the repeat flag set, the counted prefix makes it 3 as well.
  // With a null row it stays 2.
  d.InstrSize = 2 + added.imm + added.prefix;
  // A counted prefix is left out here because it lies before the entry position and moves no end.
  // The index stops on the last byte, not behind it: at + 2 for 0F 70 C1 05, at + 1 for F3 0F 58
  // C1.
  index = at + 1 + added.imm;
}

}  // namespace nemrik
