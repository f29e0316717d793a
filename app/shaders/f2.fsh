// Pass 2, second-nearest feature point. prevMap holds pass 1's result; its alpha is the nearest
// distance at this pixel (1 where no point reached it). Fragments not farther than that are
// dropped, so the depth test keeps the next point out. The distance is computed exactly as in
// pass 1, so the nearest point's own fragment compares equal and is dropped.
uniform sampler2D prevMap;

void main()
{
    vec2 here = gl_FragCoord.xy / 512.0;
    float d = distance(here, gl_TexCoord[0].xy);
    if (d <= texture2D(prevMap, here).a)
        discard;
    gl_FragDepth = d;
    gl_FragColor = vec4(vec3(d * 4.5), d);
}
