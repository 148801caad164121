// A small shape checker for the records of the API: enough to catch a
// missing key, a wrong type or a misspelt field, without restating values.
// A schema is a type name ('string', 'id', 'int', 'number', 'boolean',
// 'date', 'url', 'json', 'null', 'any'), an array holding one element schema,
// a function (value -> problem text or null), an object of key -> schema, opt(schema) for a key that may be absent, or
// oneOf(...schemas).

export const opt = (s) => ({ $opt: s });
export const oneOf = (...s) => ({ $oneOf: s });

export function check(schema, value, path = 'data') {
  const errors = [];
  walk(schema, value, path, errors);
  return errors;
}

function walk(schema, v, path, errors) {
  const fail = (what) => errors.push(`${path}: expected ${what}, got ${JSON.stringify(v)?.slice(0, 80)}`);
  if (typeof schema === 'function') {
    const problem = schema(v);
    if (problem) errors.push(`${path}: ${problem}`);
    return;
  }
  if (typeof schema === 'string') {
    switch (schema) {
      case 'any': return;
      case 'null': if (v !== null && v !== undefined) fail('nothing'); return;
      case 'string': if (typeof v !== 'string') fail('text'); return;
      case 'id': if (typeof v !== 'string' || !v || v.includes('-')) fail('id text'); return;
      case 'int': if (!Number.isInteger(v)) fail('integer'); return;
      case 'number': if (typeof v !== 'number') fail('number'); return;
      case 'boolean': if (typeof v !== 'boolean') fail('boolean'); return;
      case 'date': if (typeof v !== 'string' || Number.isNaN(Date.parse(v))) fail('date-time'); return;
      case 'url': if (typeof v !== 'string' || !/^https?:\/\/[^/]+\/.+/.test(v)) fail('absolute URL'); return;
      case 'json':
        try {
          JSON.parse(v);
        } catch {
          fail('JSON text');
        }
        return;
      default: throw new Error(`unknown schema ${schema}`);
    }
  }
  if (Array.isArray(schema)) {
    if (!Array.isArray(v)) return fail('array');
    v.forEach((x, i) => walk(schema[0], x, `${path}[${i}]`, errors));
    return;
  }
  if (schema.$oneOf) {
    const ok = schema.$oneOf.some((s) => check(s, v, path).length === 0);
    if (!ok) fail('one of the allowed shapes');
    return;
  }
  if (v === null || typeof v !== 'object' || Array.isArray(v)) return fail('object');
  for (const [k, s] of Object.entries(schema)) {
    if (s && s.$opt) {
      if (v[k] !== undefined && v[k] !== null) walk(s.$opt, v[k], `${path}.${k}`, errors);
    } else if (!(k in v)) errors.push(`${path}.${k}: missing`);
    else walk(s, v[k], `${path}.${k}`, errors);
  }
}
