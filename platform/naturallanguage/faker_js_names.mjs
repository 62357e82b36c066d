// Prints the given and family names of every locale of the Faker library's JavaScript edition
// as JSON ({locale: {first: [...], last: [...]}}), for make_given_names.py:
//   npm install @faker-js/faker@10.6.0 && node faker_js_names.mjs > faker_js_names.json
import { allLocales } from '@faker-js/faker';
const out = {};
for (const [code, locale] of Object.entries(allLocales)) {
  const person = locale.person;
  if (!person) continue;
  const flat = (v) => v == null ? [] : Array.isArray(v) ? v.flatMap(flat) : typeof v === 'object' ? Object.values(v).flatMap(flat) : typeof v === 'string' ? [v] : [];
  out[code] = { first: flat(person.first_name), last: flat(person.last_name) };
}
console.log(JSON.stringify(out));
