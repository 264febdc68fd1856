// Validates FHIR R4 JSON files with the npm "fhir" package installed in the
// folder given first. Exit 0 when every file is valid; errors are printed.
const path = require('path');
const fs = require('fs');
const { Fhir } = require(path.join(process.argv[2], 'node_modules', 'fhir'));

const fhir = new Fhir();
let failed = false;
for (const file of process.argv.slice(3)) {
    const result = fhir.validate(JSON.parse(fs.readFileSync(file, 'utf8')), { errorOnUnexpected: true });
    const errors = result.messages.filter((m) => m.severity === 'error');
    if (!result.valid || errors.length > 0) {
        failed = true;
        console.log(`${file}: invalid`);
        for (const e of errors) {
            console.log(`  ${e.resourceId} ${e.location}: ${e.message}`);
        }
    } else {
        console.log(`${file}: valid`);
    }
}
process.exit(failed ? 1 : 0);
