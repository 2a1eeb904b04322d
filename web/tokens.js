// An instruction's text as HTML, its parts marked for colour: the
// mnemonic (with its prefix words), registers, numbers and memory operands.

const kEntities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };

export function escapeHtml(s) {
  return s.replace(/[&<>"]/g, (c) => kEntities[c]);
}

const kRegister = /^(e?[abcd]x|[abcd][lh]|e?[sd]i|e?[sb]p|[cdefgs]s|st(\(\d\))?|x?mm\d|[cdt]r\d)$/i;
const kNumber = /^([0-9A-F]+h?|[0-9A-F]{4}:[0-9A-F]{4,8})$/;
const kPrefixWords = /^((lock|rep|repe|repne|repz|repnz) )+/;

function operandHtml(op, link) {
  if (/ptr |\[/.test(op)) return `<span class="mem">${escapeHtml(op)}</span>`;
  if (kRegister.test(op)) return `<span class="reg">${op}</span>`;
  if (kNumber.test(op)) {
    return link && /^[0-9A-F]{8}$/.test(op)
      ? `<span class="num">${link(op)}</span>`
      : `<span class="num">${op}</span>`;
  }
  return escapeHtml(op);
}

// link(label), when given, makes the branch target a link.
export function instructionHtml(text, link = null) {
  if (!text) return '';
  const prefix = kPrefixWords.exec(text)?.[0] ?? '';
  const rest = text.slice(prefix.length);
  const sp = rest.indexOf(' ');
  const mnemonic = sp < 0 ? rest : rest.slice(0, sp);
  let html = `<span class="mn">${escapeHtml(prefix + mnemonic)}</span>`;
  if (sp < 0) return html;
  html += ' ';
  // Operands and the separators between them, as written.
  const parts = rest.slice(sp + 1).split(/(,\s*)/);
  for (let k = 0; k < parts.length; ++k) {
    html += k % 2 ? parts[k] : operandHtml(parts[k], parts.length === 1 ? link : null);
  }
  return html;
}
